/*
 * Maps cgroup ids to paths by walking the cgroup2 tree and keeping each directory's inode number
 * with its path below the mount. PathOf answers from that map and walks again only for an unknown
 * id, with kWalkEveryMs limiting how often. Walks add or overwrite entries and remove none, so a
 * cgroup that has gone since keeps its path.
 */
#include "sources/CgroupDirectory.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::sources {

namespace {

// A mountinfo field with its octal escapes (\040 for a space, and so on) undone.
QByteArray unescapeField(const QByteArray& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // For example, \134 gives 1*64 + 3*8 + 4 = 92, a backslash, which is not read again as the
        // start of another escape. A backslash without three octal digits after it is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            text.append(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        text.append(field[i]);
    }
    return text;
}

// Adds the cgroups below the directory `fd` (which it closes), `path` being its own path.
void walkBelow(int fd, const QString& path, QHash<quint64, QString>& paths, int depth)
{
    // On success the stream owns fd and closedir closes it; only a failure leaves it to be closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    // cgroup2 limits nesting far below this; the bound only keeps a strange file system from exhausting the stack.
    constexpr int kDeepest = 256;
    while (const dirent* entry = ::readdir(dir)) {
        // Some file systems leave the type unknown, so such entries go on to the fstatat below,
        // which decides.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        const QString childPath = (path == u"/" ? path : path + u'/') + QFile::decodeName(name);
        // Stored before the descent, so a directory that cannot be opened is still known. An inode
        // number used again takes its newest path.
        paths.insert(quint64(info.st_ino), childPath);
        if (depth < kDeepest) {
            const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (child >= 0) {
                walkBelow(child, childPath, paths, depth + 1);
            }
        }
    }
    ::closedir(dir);
}

} // namespace

CgroupDirectory::CgroupDirectory(QString mount) : m_mount(std::move(mount)) {}

std::optional<QString> CgroupDirectory::PathOf(quint64 id, qint64 monotonicMs)
{
    if (const auto known = m_paths.constFind(id); known != m_paths.cend()) {
        return *known;
    }
    // The first unknown id walks at once, as there is no earlier walk to wait for.
    if (m_lastWalkMs && monotonicMs - *m_lastWalkMs < kWalkEveryMs) {
        return std::nullopt;
    }
    // Set before the walk, so one that fails also counts towards the interval.
    m_lastWalkMs = monotonicMs;
    Walk();
    if (const auto known = m_paths.constFind(id); known != m_paths.cend()) {
        return *known;
    }
    return std::nullopt;
}

void CgroupDirectory::Walk()
{
    if (m_mount.isEmpty()) {
        return;
    }
    const QByteArray mount = QFile::encodeName(m_mount);
    const int fd = ::open(mount.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // The root is added here because walkBelow skips "." and stores only what lies below.
    m_paths.insert(quint64(info.st_ino), QStringLiteral("/"));
    walkBelow(fd, QStringLiteral("/"), m_paths, 0);
}

QString CgroupDirectory::MountOf(const QByteArray& mountInfo)
{
    for (const QByteArray& line : mountInfo.split('\n')) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL FIELDS...] - TYPE SOURCE SUPER-OPTIONS
        const QList<QByteArray> fields = line.split(' ');
        // The search starts after the six fixed fields, so a "-" among them is not taken for the
        // separator.
        const qsizetype separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 1 >= fields.size() || fields[separator + 1] != "cgroup2") {
            continue;
        }
        return QFile::decodeName(unescapeField(fields[4]));
    }
    return {};
}

QString CgroupDirectory::FindMount()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return MountOf(file.readAll());
}

} // namespace tarnivelo::sources
