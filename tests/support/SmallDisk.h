#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tarnivelo::testsupport {

// A small file system of its own (tmpfs), mounted in a mount namespace private to the calling thread, so a test
// can make a data folder full or read-only for real: root ignores file modes, but not a full or read-only
// file system. Nothing of it is seen outside the test process.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes = 512)
    {
        if (!m_dir.isValid()) {
            m_problem = QStringLiteral("no temporary folder");
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            m_problem = QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Keep what is mounted here from reaching the namespace the process came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_problem = QStringLiteral("making / private: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (::mount("tarnivelo-test", path().constData(), "tmpfs", 0, options.constData()) != 0) {
            m_problem = QStringLiteral("mounting tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        // A read-only layer left on goes too.
        while (m_mounted && ::umount2(path().constData(), MNT_DETACH) == 0) {
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why the disk could not be made (the test then skips), or empty.
    const QString& problem() const { return m_problem; }
    QString folder() const { return m_dir.path(); }

    // Fills every free block with a file of its own.
    bool fill()
    {
        const QByteArray filler = QByteArray(path() + "/.filler");
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        char block[4096];
        std::memset(block, 'x', sizeof block);
        while (::write(fd, block, sizeof block) > 0) {
        }
        // Whatever a whole block did not fit into.
        while (::write(fd, block, 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    bool release() { return ::unlink(QByteArray(path() + "/.filler").constData()) == 0; }

    // A read-only mount of the folder laid over it: whatever opens a file by its name from then on is refused, as
    // on a read-only disk. A remount of the disk itself would be refused while the program holds a file open for
    // writing (its history database); that file keeps writing through the mount it was opened on.
    bool setReadOnly(bool readOnly)
    {
        if (!readOnly) {
            return ::umount2(path().constData(), MNT_DETACH) == 0;
        }
        return ::mount(path().constData(), path().constData(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, path().constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray path() const { return QFile::encodeName(m_dir.path()); }

    QTemporaryDir m_dir;
    QString m_problem;
    bool m_mounted = false;
};

} // namespace tarnivelo::testsupport
