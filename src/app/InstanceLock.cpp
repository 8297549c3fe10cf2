#include "app/InstanceLock.h"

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

namespace tarnivelo::app {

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
    const int fd = openLockFile(false);
    if (fd < 0) {
        return false;
    }
    const bool held = heldByOther(fd);
    ::close(fd);
    return held;
}

InstanceLock::InstanceLock(QDBusConnection bus) : m_bus(std::move(bus)) {}

InstanceLock::~InstanceLock()
{
    // The bus name goes with the connection when the process ends; nothing is released early on purpose.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

QString InstanceLock::lockFilePath()
{
    const QString runtime = store::EnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/tarnivelo.lock");
    }
    // The temporary folder is shared by every user: the user's id keeps the names apart.
    return store::TempFolder() + QStringLiteral("tarnivelo-%1.lock").arg(::geteuid());
}

int InstanceLock::openLockFile(bool create)
{
    const QByteArray name = QFile::encodeName(lockFilePath());
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // In a shared temporary folder another user could have put a file there first.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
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
                if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                    ::close(m_fd);
                    m_fd = -1;
                }
                return Outcome::Acquired;
            }
            return Outcome::HeldElsewhere;
        }
        // The bus refused the request itself: the lock file still keeps instances apart.
    }

    m_fd = openLockFile(true);
    if (m_fd < 0) {
        QTextStream(stderr) << "Tarnivelo: não foi possível criar " << lockFilePath() << Qt::endl;
        return Outcome::Unavailable;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        return Outcome::Acquired;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(m_fd);
    m_fd = -1;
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

} // namespace tarnivelo::app
