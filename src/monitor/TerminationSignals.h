#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarnivelo::monitor {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered in the main thread (through a pipe the signal
// handler writes to), so that the session's end is handled like any other event. One per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up; the signals then keep their default action.
    bool installed() const { return m_installed; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace tarnivelo::monitor
