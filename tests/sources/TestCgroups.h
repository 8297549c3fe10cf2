#pragma once

#include "sources/CgroupDirectory.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tarnivelo::testsupport {

// Cgroups a test makes below the cgroup2 mount, inside a folder of its own ("/tarnivelo-test-<pid>-<n>.slice"),
// all removed when the object ends. They hold no process, so nothing keeps them from being removed.
class TestCgroups {
public:
    TestCgroups() : m_mount(sources::CgroupDirectory::FindMount())
    {
        static std::atomic<int> serial{0};
        m_top = QStringLiteral("/tarnivelo-test-%1-%2.slice").arg(::getpid()).arg(serial++);
        if (m_mount.isEmpty()) {
            m_unavailable = QStringLiteral("no cgroup2 file system is mounted");
        } else if (m_topId = Make(m_top); !m_topId) {
            m_unavailable = QStringLiteral("cannot make a cgroup below %1: %2").arg(m_mount, m_error);
        }
    }
    ~TestCgroups()
    {
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it) {
            ::rmdir(QFile::encodeName(m_mount + *it).constData());
        }
    }
    TestCgroups(const TestCgroups&) = delete;
    TestCgroups& operator=(const TestCgroups&) = delete;

    // Why no cgroup can be made here (not root, no cgroup2), or empty.
    const QString& unavailable() const { return m_unavailable; }
    const QString& mount() const { return m_mount; }
    // The test's own folder, a path below the mount.
    const QString& top() const { return m_top; }
    quint64 topId() const { return m_topId.value_or(0); }

    // Makes a cgroup at a path below the mount (its parent made already); its id, or nothing.
    std::optional<quint64> Make(const QString& path)
    {
        const QByteArray full = QFile::encodeName(m_mount + path);
        if (::mkdir(full.constData(), 0755) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        m_made.append(path);
        struct stat info {};
        if (::stat(full.constData(), &info) != 0) {
            return std::nullopt;
        }
        return quint64(info.st_ino);
    }

private:
    QString m_mount;
    QString m_top;
    std::optional<quint64> m_topId;
    QString m_unavailable;
    QString m_error;
    QStringList m_made;
};

} // namespace tarnivelo::testsupport
