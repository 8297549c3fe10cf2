#include "store/ConnectionLog.h"

#include "rules/Calendar.h"
#include "rules/Cp1252.h"
#include "rules/Formatting.h"
#include "store/FileDescriptors.h"
#include "store/LogParser.h"
#include "store/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::store {

namespace {

constexpr std::string_view kBreak = "\r\n";
constexpr std::string_view kTotalsMarker = "#totais";
// Big enough that the system calls cost nothing beside the parsing, small enough to be parsed while still cached.
constexpr qint64 kReadBlock = 64 * 1024;

// What an append interrupted by a crash can leave: a prefix of the bytes it wrote, or blocks the file system had
// already sized but not yet filled, which read back as zeros.
bool isTornAppend(const QByteArray& tail, const QByteArray& expected)
{
    if (tail.size() > expected.size()) {
        return false;
    }
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] != expected[i] && tail[i] != '\0') {
            return false;
        }
    }
    return true;
}

} // namespace

ConnectionLog::ConnectionLog(QString path) : m_path(std::move(path)) {}

bool ConnectionLog::AppendLogLine(const QString& line)
{
    int error = 0;
    const bool ok = append(line, error);
    report(ok, error);
    return ok;
}

void ConnectionLog::report(bool ok, int error)
{
    if (!m_health) {
        return;
    }
    if (ok) {
        m_health->written(m_path);
    } else {
        m_health->refused(m_path, error != 0 ? error : EIO);
    }
}

bool ConnectionLog::append(const QString& line, int& error)
{
    auto fail = [&] {
        error = errno;
        return false;
    };
    const QByteArray path = QFile::encodeName(m_path);
    bool created = false;
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        fd.reset(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            created = true;
        } else if (errno == EEXIST) {
            fd.reset(::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
        }
    }
    if (!fd) {
        return fail();
    }

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail();
    }
    // The break goes before the line, so the file never ends with one. An empty file counts as a new one: a
    // break there would only give the log an empty first line.
    QByteArray bytes;
    const QByteArray encoded = rules::Cp1252::encode(line);
    bytes.reserve(encoded.size() + 2);
    if (st.st_size > 0) {
        bytes.append(kBreak.data(), static_cast<qsizetype>(kBreak.size()));
    }
    bytes.append(encoded);

    if (!WriteAllBytes(fd.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
        const int writeError = errno != 0 ? errno : EIO;
        // Do not leave half a line behind for the next append to glue onto.
        [[maybe_unused]] const int ignored = ::ftruncate(fd.get(), st.st_size);
        error = writeError;
        return false;
    }
    if (::fdatasync(fd.get()) != 0) {
        return fail();
    }
    if (!fd.close()) {
        return fail();
    }
    if (created && !SyncFolderOf(m_path)) {
        return fail();
    }
    if (m_listener) {
        m_listener();
    }
    return true;
}

QString ConnectionLog::ConnectionLine(const rules::CurrentConnection& conn)
{
    const QChar sep = QLatin1Char(';');
    QString line;
    line.reserve(160);
    line += conn.inicio.formatDate() % sep % conn.inicio.formatTime() % sep % rules::FormatDuration(conn.sduracao) %
            sep % rules::FormatMoney(conn.custol) % sep % rules::PeriodName(conn.econ) % sep % conn.nomlig;
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        line += sep;
        line += QString::number(conn.counted[i]);
    }
    line += sep;
    line += conn.ippub;
    return line;
}

QString ConnectionLog::TotalsLine(const rules::MonthTotals& totals)
{
    const QChar sep = QLatin1Char(';');
    QString line = QLatin1String(kTotalsMarker.data(), static_cast<qsizetype>(kTotalsMarker.size())) % sep %
                   rules::FormatDuration(totals.totdur) % sep % rules::FormatMoney(totals.totcusto + totals.custotraf);
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        line += sep;
        line += QString::number(totals.tot[i]);
    }
    return line;
}

void ConnectionLog::feed(LogParser& parser, bool reserve, const std::function<bool()>& afterBlock) const
{
    const UniqueFd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return;
    }
    struct stat st {};
    const qint64 expected = ::fstat(fd.get(), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
    if (reserve) {
        parser.reserveFor(expected);
    }
    qint64 done = 0;
    for (bool atEnd = false; !atEnd;) {
        // A log smaller than a block is read into a buffer of its own size, with room to see the end.
        const qint64 left = expected - done;
        QByteArray block(static_cast<qsizetype>(left >= 0 && left < kReadBlock ? left + 1 : kReadBlock),
                         Qt::Uninitialized);
        const auto filled = static_cast<qsizetype>(
            ReadBytesAt(fd.get(), block.data(), static_cast<std::size_t>(block.size()), static_cast<off_t>(done))
                .bytes);
        // Short of a block: the end, or a read error; the rows read so far are what there is, as with a file cut
        // short.
        atEnd = filled < block.size();
        block.truncate(filled);
        parser.feed(block);
        done += filled;
        if (!afterBlock()) {
            return;
        }
    }
}

std::vector<LogRow> ConnectionLog::Read() const
{
    LogParser parser;
    feed(parser, true, [] { return true; });
    return parser.finish();
}

bool ConnectionLog::ReadInPieces(std::size_t rows, const std::function<bool(const std::vector<LogRow>&)>& piece) const
{
    LogParser parser;
    bool going = true;
    feed(parser, false, [&] {
        if (parser.rowCount() >= rows) {
            going = piece(parser.take());
        }
        return going;
    });
    if (!going) {
        return false;
    }
    const std::vector<LogRow> last = parser.finish();
    return last.empty() || piece(last);
}

std::vector<LogRow> ConnectionLog::Parse(const QByteArray& content)
{
    LogParser parser(content.size());
    parser.feed(content);
    return parser.finish();
}

qint64 ConnectionLog::size() const
{
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        return -1;
    }
    return static_cast<qint64>(st.st_size);
}

bool ConnectionLog::EnsureAppended(const QString& line, qint64 sizeBefore)
{
    int error = 0;
    const bool ok = ensureAppended(line, sizeBefore, error);
    report(ok, error);
    return ok;
}

bool ConnectionLog::ensureAppended(const QString& line, qint64 sizeBefore, int& error)
{
    auto fail = [&] {
        error = errno;
        return false;
    };
    const qint64 base = std::max<qint64>(sizeBefore, 0);
    QByteArray expected;
    if (base > 0) {
        expected.append(kBreak.data(), static_cast<qsizetype>(kBreak.size()));
    }
    expected.append(rules::Cp1252::encode(line));

    const QByteArray path = QFile::encodeName(m_path);
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        return errno == ENOENT ? append(line, error) : fail();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail();
    }
    const qint64 current = static_cast<qint64>(st.st_size);
    if (current <= base) {
        // Nothing of the line reached the file, or the user put a shorter file in its place.
        return fd.close() ? append(line, error) : fail();
    }

    // Enough of the tail to tell "the line and nothing else" from "the line followed by more lines".
    const qint64 wanted = std::min<qint64>(current - base, expected.size() + static_cast<qint64>(kBreak.size()));
    QByteArray tail(static_cast<qsizetype>(wanted), Qt::Uninitialized);
    if (ReadBytesAt(fd.get(), tail.data(), static_cast<std::size_t>(wanted), static_cast<off_t>(base)).bytes !=
        static_cast<std::size_t>(wanted)) {
        return fail();
    }
    const qint64 tailSize = current - base;
    if (tailSize == expected.size() && tail == expected) {
        return fd.close() || fail();
    }
    if (tailSize > expected.size()) {
        const bool followed = tail.size() == expected.size() + static_cast<qsizetype>(kBreak.size()) &&
                              tail.startsWith(expected) &&
                              tail.endsWith(QByteArrayView(kBreak.data(), static_cast<qsizetype>(kBreak.size())));
        if (followed) {
            return fd.close() || fail();
        }
        // Not something an interrupted append leaves: the file was changed by hand, and its content is kept.
        return fd.close() ? append(line, error) : fail();
    }
    if (!isTornAppend(tail, expected)) {
        return fd.close() ? append(line, error) : fail();
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(base)) != 0 || ::fdatasync(fd.get()) != 0) {
        return fail();
    }
    return fd.close() ? append(line, error) : fail();
}

} // namespace tarnivelo::store
