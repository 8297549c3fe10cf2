#include "monitor/InstanceLock.h"

#include "store/SystemHelpers.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::monitor {

namespace {

// True when another open file description holds the lock on `fd`.
bool heldByOther(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

} // namespace

bool InstanceLock::lockFileHeld()
{
    const store::UniqueFd fd = openLockFile(false);
    return fd.valid() && heldByOther(fd.get());
}

InstanceLock::InstanceLock(QDBusConnection bus) : m_bus(std::move(bus)) {}

QString InstanceLock::lockFilePath()
{
    const QString runtime = store::EnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/tarnivelo.lock");
    }
    // The temporary folder is shared by every user: the user's id keeps the names apart.
    return store::TempFolder() + QStringLiteral("tarnivelo-%1.lock").arg(::geteuid());
}

store::UniqueFd InstanceLock::openLockFile(bool create)
{
    const QByteArray name = QFile::encodeName(lockFilePath());
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    store::UniqueFd fd(::open(name.constData(), flags, 0600));
    if (!fd.valid()) {
        return {};
    }
    struct stat st {};
    // In a shared temporary folder another user could have put a file there first.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return {};
    }
    return fd;
}

InstanceLock::Outcome InstanceLock::acquire()
{
    if (m_bus.isConnected() && m_bus.interface() != nullptr) {
        // An instance that started without a bus holds the file instead; it counts as well.
        if (lockFileHeld()) {
            return Outcome::HeldElsewhere;
        }
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
            serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid()) {
            if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
                m_onBus = true;
                // The lock file is held as well, so that a process that cannot reach this bus (another
                // terminal, a cron job) still finds the instance and starts no second meter on the same files.
                m_fd = openLockFile(true);
                if (m_fd.valid() && ::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
                    m_fd.reset();
                }
                return Outcome::Acquired;
            }
            return Outcome::HeldElsewhere;
        }
        // The bus refused the request itself: the lock file still keeps instances apart.
    }

    m_fd = openLockFile(true);
    if (!m_fd.valid()) {
        QTextStream(stderr) << "Tarnivelo: não foi possível criar " << lockFilePath() << Qt::endl;
        return Outcome::Unavailable;
    }
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return Outcome::Acquired;
    }
    const bool held = errno == EWOULDBLOCK;
    m_fd.reset();
    return held ? Outcome::HeldElsewhere : Outcome::Unavailable;
}

bool InstanceLock::Exists(const QDBusConnection& bus)
{
    if (bus.isConnected() && bus.interface() != nullptr) {
        const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(serviceName());
        if (owned.isValid() && owned.value()) {
            return true;
        }
    }
    return lockFileHeld();
}

} // namespace tarnivelo::monitor
