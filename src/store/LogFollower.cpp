#include "store/LogFollower.h"

#include "store/FileDescriptors.h"
#include "store/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::store {

namespace {

qint64 mtimeNs(const struct stat& st)
{
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Enough of the start of the file to notice one that was written anew with the same or a greater length.
constexpr qsizetype kHeadBytes = 64;

// Up to `size` bytes from `offset`; fewer only where the file ends.
bool readAt(int fd, qint64 offset, qint64 size, QByteArray& out)
{
    out.resize(static_cast<qsizetype>(size));
    const BytesRead read = ReadBytesAt(fd, out.data(), static_cast<std::size_t>(size), static_cast<off_t>(offset));
    if (read.failed) {
        return false;
    }
    out.truncate(static_cast<qsizetype>(read.bytes));
    return true;
}

// The whole file, however long it is by the time it is read.
bool readToEnd(int fd, qint64 sizeHint, QByteArray& out)
{
    out.clear();
    out.reserve(static_cast<qsizetype>(sizeHint) + 1);
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const BytesRead read = ReadBytesAt(fd, buffer, sizeof buffer, offset);
        if (read.failed) {
            return false;
        }
        out.append(buffer, static_cast<qsizetype>(read.bytes));
        if (read.bytes < sizeof buffer) {
            return true; // the end of the file
        }
        offset += static_cast<off_t>(read.bytes);
    }
}

} // namespace

LogFollower::LogFollower(QString path) : m_path(std::move(path)) {}

void LogFollower::Forget()
{
    m_known = false;
}

LogFollower::Update LogFollower::Read()
{
    const UniqueFd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // No file means no rows; one that cannot be opened shows as none until it can.
        Forget();
        return Update{};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return readWhole(fd.get());
    }
    const qint64 size = static_cast<qint64>(st.st_size);
    if (!m_known || static_cast<quint64>(st.st_dev) != m_device || static_cast<quint64>(st.st_ino) != m_inode ||
        size < m_size || (size == m_size && mtimeNs(st) != m_mtimeNs)) {
        // Replaced, cut short, or written over without growing: no append does any of these.
        return readWhole(fd.get());
    }

    QByteArray head;
    if (!readAt(fd.get(), 0, m_head.size(), head) || head != m_head) {
        return readWhole(fd.get());
    }
    // From the start of the last line: it may have been completed since, and it proves the known end unchanged.
    QByteArray chunk;
    if (!readAt(fd.get(), m_lastLineStart, size - m_lastLineStart, chunk) || !chunk.startsWith(m_lastLine)) {
        return readWhole(fd.get());
    }

    Update update;
    update.whole = false;
    const qsizetype known = m_lastLine.size();
    if (chunk.size() == known) {
        return update;
    }
    const QByteArray added = QByteArray::fromRawData(chunk.constData() + known, chunk.size() - known);
    if (added.startsWith('\n') || added.startsWith("\r\n")) {
        // The usual append: a break, then whole lines; the last line read before stays as it was.
        update.rows = ConnectionLog::Parse(added);
    } else {
        // The last line itself went on: read it again with what follows.
        update.dropped = m_lastLineRows;
        update.rows = ConnectionLog::Parse(chunk);
    }
    remember(chunk, m_lastLineStart, m_lastLineStart + chunk.size());
    m_mtimeNs = mtimeNs(st);
    if (m_head.size() < kHeadBytes) {
        readAt(fd.get(), 0, kHeadBytes, m_head);
    }
    return update;
}

LogFollower::Update LogFollower::readWhole(int fd)
{
    Forget();
    Update update;
    struct stat st {};
    QByteArray content;
    if (::fstat(fd, &st) != 0 || !readToEnd(fd, static_cast<qint64>(st.st_size), content)) {
        return update;
    }
    update.rows = ConnectionLog::Parse(content);
    m_known = true;
    m_device = static_cast<quint64>(st.st_dev);
    m_inode = static_cast<quint64>(st.st_ino);
    m_mtimeNs = mtimeNs(st);
    m_head = content.left(kHeadBytes);
    remember(content, 0, content.size());
    return update;
}

void LogFollower::remember(const QByteArray& content, qint64 offset, qint64 size)
{
    m_size = size;
    const qsizetype nl = content.lastIndexOf('\n');
    if (nl >= 0) {
        m_lastLineStart = offset + nl + 1;
        m_lastLine = content.mid(nl + 1);
    } else {
        m_lastLineStart = offset;
        m_lastLine = content;
    }
    m_lastLineRows = ConnectionLog::Parse(m_lastLine).size();
}

} // namespace tarnivelo::store
