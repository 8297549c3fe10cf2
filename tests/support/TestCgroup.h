#pragma once

#include "sources/CgroupDirectory.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::testsupport {

// Where cgroup v2 is mounted: /sys/fs/cgroup on a unified hierarchy, /sys/fs/cgroup/unified on a hybrid one;
// empty when it is not.
inline QString cgroup2Mount()
{
    return sources::CgroupDirectory::FindMount();
}

// A cgroup of the test's own under the cgroup v2 mount, removed with this object once its processes have left
// (a cgroup that holds processes cannot be removed).
class TestCgroup {
public:
    TestCgroup(const TestCgroup&) = delete;
    TestCgroup& operator=(const TestCgroup&) = delete;
    TestCgroup()
    {
        const QString mount = cgroup2Mount();
        if (mount.isEmpty()) {
            m_failure = QStringLiteral("cgroup v2 is not mounted");
            return;
        }
        static std::atomic<int> serial{0};
        path = QStringLiteral("%1/tarnivelo-test-%2-%3").arg(mount).arg(::getpid()).arg(serial++);
        const QByteArray local = path.toLocal8Bit();
        struct stat status {};
        if (::mkdir(local.constData(), 0755) != 0 || ::stat(local.constData(), &status) != 0) {
            m_failure = QStringLiteral("cannot make the cgroup ") + path;
            path.clear();
            return;
        }
        id = status.st_ino;
        procs = (path + QStringLiteral("/cgroup.procs")).toLocal8Bit();
    }
    ~TestCgroup()
    {
        if (!path.isEmpty()) {
            ::rmdir(path.toLocal8Bit().constData());
        }
    }

    // Empty when the cgroup was made; otherwise why not.
    QString failure() const { return m_failure; }

    QString path;
    // The cgroup's id as the kernel gives it to sockets: the inode number of its folder.
    quint64 id = 0;
    // The file a process's pid is written to, to move it in; kept as bytes for a forked child to use.
    QByteArray procs;

private:
    QString m_failure;
};

} // namespace tarnivelo::testsupport
