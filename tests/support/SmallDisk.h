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
        if (m_mounted) {
            ::umount2(path().constData(), MNT_DETACH);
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

    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, path().constData(), nullptr, flags, nullptr) == 0;
    }

private:
    QByteArray path() const { return QFile::encodeName(m_dir.path()); }

    QTemporaryDir m_dir;
    QString m_problem;
    bool m_mounted = false;
};

} // namespace tarnivelo::testsupport
