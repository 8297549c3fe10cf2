#include "store/AtomicFile.h"

#include "store/FileDescriptors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::store {

namespace {

bool allowed(const FaultHook& fault, WriteStep step)
{
    return !fault || fault(step);
}

} // namespace

bool AtomicFile::write(const QString& path, const QByteArray& content, const FaultHook& fault)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // A hidden name beside the target: same file system, so the rename is atomic.
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";

    if (!allowed(fault, WriteStep::Create)) {
        return false;
    }
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        return false;
    }
    auto abandon = [&](bool open) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.constData());
        return false;
    };

    struct stat old {};
    if (::stat(target.constData(), &old) == 0) {
        // Keep the mode a user chose for an existing file; a new one stays private (money and passwords).
        ::fchmod(fd, old.st_mode & 07777);
    }

    if (!allowed(fault, WriteStep::Write) ||
        !WriteAllBytes(fd, content.constData(), static_cast<std::size_t>(content.size()))) {
        return abandon(true);
    }
    if (!allowed(fault, WriteStep::SyncFile) || ::fsync(fd) != 0) {
        return abandon(true);
    }
    // Not retried on EINTR: Linux has released the descriptor by then.
    if (::close(fd) != 0) {
        return abandon(false);
    }
    if (!allowed(fault, WriteStep::Rename) || ::rename(temp.constData(), target.constData()) != 0) {
        return abandon(false);
    }
    // The new content is in place from here on; without the folder sync the rename itself might not survive a
    // power cut, so the caller hears of it and writes again later.
    if (!allowed(fault, WriteStep::SyncFolder)) {
        return false;
    }
    return SyncFolderOf(path);
}

} // namespace tarnivelo::store
