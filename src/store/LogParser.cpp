/*
 * Splits blocks of log bytes into lines and hands each finished line to a row. Text after a
 * block's last break waits in m_pending, and the next block's first break completes it; finish()
 * treats what still waits as a last line. feed() may be called any number of times, with take() in
 * between, because take() leaves m_pending alone.
 */
#include "store/LogParser.h"

#include <cstring>
#include <utility>

namespace tarnivelo::store {

namespace {
// Connection lines are about a hundred bytes long; guessing short wastes only address space never touched.
constexpr qint64 kShortestLikelyLine = 64;
} // namespace

LogParser::LogParser(qint64 expectedBytes)
{
    reserveFor(expectedBytes);
}

void LogParser::reserveFor(qint64 bytes)
{
    if (bytes > 0) {
        m_rows.reserve(static_cast<std::size_t>(bytes / kShortestLikelyLine) + 1);
    }
}

void LogParser::feed(const QByteArray& block)
{
    if (block.isEmpty()) {
        return;
    }
    // Rows keep the bytes they were read from, so bytes the array only borrows are copied first.
    QByteArray owned = block;
    if (!owned.data_ptr().isMutable()) {
        owned = QByteArray(block.constData(), block.size());
    }
    const char* const data = owned.constData();
    const qsizetype size = owned.size();
    auto nextBreak = [data, size](qsizetype from) {
        const void* found = std::memchr(data + from, '\n', static_cast<std::size_t>(size - from));
        return found == nullptr ? qsizetype(-1) : static_cast<const char*>(found) - data;
    };

    qsizetype start = 0;
    // Only a line split across blocks is joined by copying. After "a;b\r" and then "\nc", the
    // first line is "a;b\r", and "c" waits in its turn.
    if (!m_pending.isEmpty()) {
        const qsizetype at = nextBreak(0);
        if (at < 0) {
            m_pending.append(data, size);
            return;
        }
        m_pending.append(data, at);
        const QByteArray line = std::exchange(m_pending, QByteArray());
        addLine(line, 0, line.size());
        start = at + 1;
    }
    for (qsizetype at = nextBreak(start); at >= 0; at = nextBreak(start)) {
        addLine(owned, start, at);
        start = at + 1;
    }
    if (start < size) {
        m_pending = QByteArray(data + start, size - start);
    }
}

std::vector<LogRow> LogParser::finish()
{
    if (!m_pending.isEmpty()) {
        const QByteArray line = std::exchange(m_pending, QByteArray());
        addLine(line, 0, line.size());
    }
    return take();
}

void LogParser::addLine(const QByteArray& block, qsizetype begin, qsizetype end)
{
    // Stripped here, after joining, so a "\r" and "\n" that arrive in different blocks still count
    // as one break.
    if (end > begin && block.constData()[end - 1] == '\r') {
        --end;
    }
    // The row is filled in place in the vector, and taken off again when the line gives none.
    LogRow& row = m_rows.emplace_back();
    if (!row.read(block, begin, end)) {
        m_rows.pop_back();
    }
}

} // namespace tarnivelo::store
