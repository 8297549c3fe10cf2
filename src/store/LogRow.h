#pragma once

#include "rules/TrafficCounters.h"

#include <QByteArray>
#include <QString>

namespace tarnivelo::store {

// One row of the connection log as the reader sees it: a finished connection or the totals of a month.
// The counters are read with the row; the texts stay in the log's own bytes, which the rows of a read share,
// and are decoded only when asked for: a log of years is read in full, but only a screenful of it is shown.
class LogRow {
public:
    LogRow() = default;

    // Reads the line [begin, end) of `block`, which holds no line break and keeps its bytes for as long as a
    // row refers to them. False when the line gives no row: an empty line, or a "#" line that is no totals line.
    bool read(const QByteArray& block, qsizetype begin, qsizetype end);

    bool totals = false;
    rules::TrafficCounters counters;

    QString date() const { return text(kConnection, 0); }
    QString time() const { return text(kConnection, 1); }
    QString duration() const { return text(kBoth, totals ? 1 : 2); }
    QString cost() const { return text(kBoth, totals ? 2 : 3); }
    QString period() const { return text(kConnection, 4); }
    QString name() const { return text(kConnection, 5); }
    QString address() const { return text(kConnection, 12); }

private:
    enum Rows { kConnection, kBoth };
    // The `index`-th ";"-separated field; empty for a totals row when only connection rows have the field.
    QString text(Rows rows, int index) const;

    QByteArray m_block;
    qsizetype m_begin = 0;
    qsizetype m_size = 0;
};

} // namespace tarnivelo::store
