/*
 * Wraps the raw system calls so that callers get whole transfers or a clear failure.
 */
#include "store/FileDescriptors.h"

#include "store/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarnivelo::store {

bool WriteAllBytes(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write that makes no progress counts as failure, since retrying could loop forever.
        if (n == 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

BytesRead ReadBytesAt(int fd, char* data, std::size_t size, off_t offset)
{
    BytesRead result;
    while (result.bytes < size) {
        // Both position and length move with the bytes already read: after 100 of 300 bytes from
        // offset 50, the next call asks for 200 at 150.
        const ssize_t n =
            ::pread(fd, data + result.bytes, size - result.bytes, offset + static_cast<off_t>(result.bytes));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.failed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

bool SyncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    const bool synced = ::fsync(fd.get()) == 0;
    // Closing comes first in the expression so that it runs even when the sync failed.
    return fd.close() && synced;
}

} // namespace tarnivelo::store
