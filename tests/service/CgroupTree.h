#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "support/NetworkNamespace.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::contador {

// Cgroups a test makes under the cgroup2 mount, and removes again (deepest first) however the test ends, leaving
// whatever was there before: a login slice the machine already has is used, not made.
class CgroupTree {
public:
    CgroupTree() : m_root(mountPoint()) {}
    CgroupTree(const CgroupTree&) = delete;
    CgroupTree& operator=(const CgroupTree&) = delete;
    ~CgroupTree()
    {
        const QStringList made = m_made;
        for (auto it = made.crbegin(); it != made.crend(); ++it) {
            remove(*it);
        }
    }

    // Where cgroup2 is mounted (/sys/fs/cgroup/unified on a hybrid hierarchy), from mountinfo; empty when nowhere.
    static QString mountPoint()
    {
        QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
        if (!mountinfo.open(QIODevice::ReadOnly)) {
            return {};
        }
        for (const QByteArray& line : mountinfo.readAll().split('\n')) {
            const int separator = line.indexOf(" - ");
            if (separator < 0 || !line.mid(separator + 3).startsWith("cgroup2 ")) {
                continue;
            }
            const QList<QByteArray> fields = line.left(separator).split(' ');
            if (fields.size() > 4 && fields.at(3) == "/") {
                return QString::fromLocal8Bit(fields.at(4));
            }
        }
        return {};
    }

    QString root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // Makes the cgroup and whichever of its parents are missing; empty when it is there, otherwise why not. A
    // parent that another run removed meanwhile is made again.
    QString make(const QString& relative)
    {
        QString failed;
        int error = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            error = makeOnce(relative, failed);
            if (error != ENOENT) {
                break;
            }
        }
        return error ? QStringLiteral("mkdir %1: %2").arg(failed, QString::fromLocal8Bit(std::strerror(error)))
                     : QString();
    }

    // The cgroup's id as the kernel hands it to user space: the 64-bit handle of its directory.
    std::uint64_t id(const QString& relative) const
    {
        alignas(file_handle) unsigned char storage[sizeof(file_handle) + sizeof(std::uint64_t)] = {};
        auto* handle = reinterpret_cast<file_handle*>(storage);
        handle->handle_bytes = sizeof(std::uint64_t);
        int mount = 0;
        if (::name_to_handle_at(AT_FDCWD, QFile::encodeName(path(relative)).constData(), handle, &mount, 0) != 0) {
            return 0;
        }
        std::uint64_t id = 0;
        std::memcpy(&id, storage + sizeof(file_handle), sizeof(id));
        return id;
    }

    // Opened for writing "0" into: whoever writes it moves itself into the cgroup.
    int openProcs(const QString& relative) const
    {
        return ::open(QFile::encodeName(path(relative) + QStringLiteral("/cgroup.procs")).constData(),
                      O_WRONLY | O_CLOEXEC);
    }

    // Removes a cgroup this tree made, once its last process has left; true when it is gone.
    bool remove(const QString& absolute)
    {
        const QByteArray name = QFile::encodeName(absolute);
        const bool gone = testsupport::waitFor([&] { return ::rmdir(name.constData()) == 0 || errno == ENOENT; },
                                               std::chrono::seconds(10));
        m_made.removeAll(absolute);
        return gone;
    }

private:
    // 0, or the error of the folder named in `made`.
    int makeOnce(const QString& relative, QString& made)
    {
        made = m_root;
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            made += QLatin1Char('/') + part;
            if (::mkdir(QFile::encodeName(made).constData(), 0755) == 0) {
                m_made.append(made);
            } else if (const int error = errno; error != EEXIST) {
                return error;
            }
        }
        return 0;
    }

    QString m_root;
    QStringList m_made;
};

} // namespace tarnivelo::contador
