#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace tarnivelo::sources {

// Cgroup v2 ids, as the kernel reports a socket's cgroup (INET_DIAG_CGROUP_ID), turned into the cgroup's path
// below the cgroup2 mount ("/user.slice/.../app-gnome-org.gnome.Terminal-4242.scope", "/" for the root), the
// path that /proc/PID/cgroup shows. The id of a cgroup is its directory's inode number on the cgroup2 file system.
//
// The tree is walked once and the ids kept. An id not seen yet is a cgroup made since: the tree is walked again,
// but not more than once a second, so that a flood of sockets in cgroups that cannot be named (made and removed
// between two walks) does not read the tree for each of them. The kernel never gives an id twice while the machine
// runs, so a path once seen stays right after its cgroup is gone: the last sockets of an application that ended
// are still named.
class CgroupDirectory {
public:
    static constexpr qint64 kWalkEveryMs = 1'000;

    // The cgroup2 file system mounted at `mount`, by default where this process sees it.
    explicit CgroupDirectory(QString mount = FindMount());

    // The cgroup's path, or nothing when the tree holds no cgroup of that id; `monotonicMs` is the time of the
    // question.
    std::optional<QString> PathOf(quint64 id, qint64 monotonicMs);

    const QString& mount() const { return m_mount; }

    // Where the cgroup2 file system is mounted according to a mount table in /proc/PID/mountinfo's form: at
    // /sys/fs/cgroup on a unified hierarchy, at /sys/fs/cgroup/unified on a hybrid one. Empty when it is not.
    static QString MountOf(const QByteArray& mountInfo);
    // The mount as this process sees it.
    static QString FindMount();

private:
    void Walk();

    QString m_mount;
    QHash<quint64, QString> m_paths;
    std::optional<qint64> m_lastWalkMs;
};

} // namespace tarnivelo::sources
