#pragma once

#include <QObject>

class QThread;

namespace tarnivelo::net {

// A one-off job of a network service: begun() goes out in the caller's thread before the work starts, the work
// runs in a thread of its own, ended() goes out in the caller's thread afterwards, and the job then deletes
// itself. Nobody keeps a reference to a started job; listeners hear it through its signals.
class NetJob : public QObject {
    Q_OBJECT

public:
    explicit NetJob(QObject* parent = nullptr) : QObject(parent) {}
    // Call once, from a thread with an event loop. A job that is not wanted() is deleted without a signal.
    void start();

Q_SIGNALS:
    void begun();
    void ended(bool succeeded);

protected:
    virtual bool wanted() const { return true; }
    // In the job's own thread. Must catch everything: a failure is false.
    virtual bool work() = 0;

private:
    QThread* m_thread = nullptr;
    bool m_succeeded = false;
};

} // namespace tarnivelo::net
