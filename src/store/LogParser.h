#pragma once

#include "store/LogRow.h"

#include <QByteArray>

#include <utility>
#include <vector>

namespace tarnivelo::store {

// Turns the bytes of the connection log, handed over in blocks of any size, into its rows. A line may begin in
// one block and end in a later one. "\n" ends a line and a "\r" just before it is dropped, so CR LF and LF lines
// read alike; the last line needs no break after it.
class LogParser {
public:
    // `expectedBytes`: the size of the whole log when it is known, to make room for its rows at once.
    explicit LogParser(qint64 expectedBytes = 0);

    // Reads the lines the block completes. Their rows share the block's bytes instead of copying them.
    void feed(const QByteArray& block);
    // Makes room for the rows of `bytes` of log at once.
    void reserveFor(qint64 bytes);
    // Every row, in log order, the last line's included.
    std::vector<LogRow> finish();
    // The rows the blocks so far completed, taken out; the reading goes on with the lines still to come.
    std::vector<LogRow> take() { return std::exchange(m_rows, {}); }
    std::size_t rowCount() const { return m_rows.size(); }

private:
    void addLine(const QByteArray& block, qsizetype begin, qsizetype end);

    std::vector<LogRow> m_rows;
    QByteArray m_pending; // the start of a line whose break has not come yet
};

} // namespace tarnivelo::store
