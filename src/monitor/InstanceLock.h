#pragma once

#include "store/UniqueFd.h"

#include <QDBusConnection>
#include <QString>

namespace tarnivelo::monitor {

// The lock that makes one process the running instance. On the user's session bus it is the ownership of the
// well-known name org.tarnivelo.Tarnivelo, which the bus takes back when the process ends however it ends.
// Without a session bus it is an flock on a file in $XDG_RUNTIME_DIR (else the temporary folder), which the
// kernel releases the same way.
class InstanceLock {
public:
    explicit InstanceLock(QDBusConnection bus);
    // The bus name goes with the connection when the process ends, the lock file with m_fd: nothing is released
    // early on purpose.
    ~InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    static QString serviceName() { return QStringLiteral("org.tarnivelo.Tarnivelo"); }

    enum class Outcome {
        Acquired,      // this process is the running instance now
        HeldElsewhere, // another process holds it
        Unavailable    // neither the bus nor the lock file could be used: run without a lock
    };
    Outcome acquire();
    // True when the lock was taken on the bus, false when through the lock file (or not at all).
    bool onBus() const { return m_onBus; }

    // Whether some process holds the lock now.
    static bool Exists(const QDBusConnection& bus);
    // The fallback lock file.
    static QString lockFilePath();

private:
    // Opens the lock file without following links and refuses one that is not our own regular file; none on failure.
    static store::UniqueFd openLockFile(bool create);
    // Whether another process holds the lock file.
    static bool lockFileHeld();

    QDBusConnection m_bus;
    bool m_onBus = false;
    store::UniqueFd m_fd;
};

} // namespace tarnivelo::monitor
