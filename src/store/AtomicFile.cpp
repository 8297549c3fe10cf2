#include "store/AtomicFile.h"

#include "store/FileDescriptors.h"
#include "store/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::store {

namespace {

// The name of a temporary beside `fileName`; mkostemp puts six letters or digits in place of the Xs. The "tmp"
// keeps a user's own hidden copies (".tarnivelo.ini.backup") out of what a start clears away.
QByteArray tempPattern(const QString& fileName)
{
    return "." + QFile::encodeName(fileName) + ".tmp.XXXXXX";
}

// Follows symbolic links to the file they finally name, which need not exist yet. A loop of links, or one too
// long to read, leaves the path as it is.
QString finalTarget(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        char buffer[4096];
        const ssize_t n = ::readlink(name.constData(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
            return path;
        }
        const QString link = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
        current = QDir::cleanPath(QDir::isAbsolutePath(link) ? link : QFileInfo(current).absolutePath() + u'/' + link);
    }
    return path;
}

} // namespace

bool AtomicFile::write(const QString& path, const QByteArray& content, const FaultHook& fault, int* error)
{
    int unused = 0;
    int& err = error != nullptr ? *error : unused;
    auto refuse = [&](int code) {
        err = code;
        return false;
    };
    auto allowed = [&](WriteStep step) { return !fault || fault(step); };

    const QFileInfo info(finalTarget(path));
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // A hidden name beside the target: same file system, so the rename is atomic.
    QByteArray temp = folder + '/' + tempPattern(info.fileName());

    if (!allowed(WriteStep::Create)) {
        return refuse(EIO);
    }
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC)); // mode 0600
    if (!fd) {
        return refuse(errno);
    }
    auto abandon = [&](int code) {
        fd.reset();
        ::unlink(temp.constData());
        return refuse(code);
    };

    struct stat old {};
    if (::stat(target.constData(), &old) == 0) {
        // Keep the mode a user chose for an existing file; a new one stays private (money and passwords).
        ::fchmod(fd.get(), old.st_mode & 07777);
    }

    if (!allowed(WriteStep::Write)) {
        return abandon(EIO);
    }
    if (!WriteAllBytes(fd.get(), content.constData(), static_cast<std::size_t>(content.size()))) {
        return abandon(errno != 0 ? errno : EIO);
    }
    if (!allowed(WriteStep::SyncFile)) {
        return abandon(EIO);
    }
    if (::fsync(fd.get()) != 0) {
        return abandon(errno);
    }
    if (!fd.close()) {
        return abandon(errno);
    }
    if (!allowed(WriteStep::Rename)) {
        return abandon(EIO);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        return abandon(errno);
    }
    // The new content is in place from here on; without the folder sync the rename itself might not survive a
    // power cut, so the caller hears of it and writes again later.
    if (!allowed(WriteStep::SyncFolder)) {
        return refuse(EIO);
    }
    if (!SyncFolderOf(info.absoluteFilePath())) {
        return refuse(errno != 0 ? errno : EIO);
    }
    return true;
}

void AtomicFile::removeLeftovers(const QString& path)
{
    const QFileInfo info(finalTarget(path));
    const QByteArray prefix = tempPattern(info.fileName()).chopped(6);
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList({QFile::decodeName(prefix) + QStringLiteral("??????")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray full = QFile::encodeName(folder.filePath(name));
        struct stat st {};
        // Only plain files that mkostemp could have made; a link of that name is left alone.
        if (::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::unlink(full.constData());
        }
    }
}

} // namespace tarnivelo::store
