#pragma once

#include <QSet>
#include <QString>

#include <functional>

namespace tarnivelo::store {

// A change in whether the data folder takes our writes.
struct WriteProblem {
    bool failing = false; // true: a write was refused; false: every file that failed has been written again
    QString fileName;     // the file whose write was refused, without its folder ("tarnivelo.ini")
    QString reason;       // the system's reason ("No space left on device")
    // Another program holds the file locked (failing), or has let go (not failing): the write is delayed, not
    // refused, and goes out once the lock is gone.
    bool locked = false;
};

// Hears of every durable write of the settings file and the log. A refused write (disk full, read-only folder)
// is reported once, not once a second: the listener hears of the first refusal while all was well, and once
// more when every file that failed has been written again. Each file's first refusal is also warned about on
// standard error. The values in memory are kept by the writers and go out with the next write that works. A lock
// held by another program is no refusal: the listener hears when it is first met and when it is gone.
class WriteHealth {
public:
    using Listener = std::function<void(const WriteProblem&)>;
    void setListener(Listener listener) { m_listener = std::move(listener); }

    void refused(const QString& path, int error);
    void written(const QString& path);
    bool failing() const { return !m_failing.isEmpty(); }

private:
    // The lock on `path`, if any, is gone.
    void unlock(const QString& path);

    QSet<QString> m_failing; // paths whose last write was refused
    QSet<QString> m_locked;  // paths whose last write met another program's lock
    Listener m_listener;
};

} // namespace tarnivelo::store
