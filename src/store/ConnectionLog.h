#pragma once

#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"
#include "store/LogRow.h"
#include "store/WriteHealth.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tarnivelo::store {

class LogParser;

// "registo.dat": one line per finished connection and per month reset, appended, never rewritten.
class ConnectionLog {
public:
    explicit ConnectionLog(QString path);

    static QString fileName() { return QStringLiteral("registo.dat"); }
    const QString& path() const { return m_path; }

    // Appends one line (a CR LF before it when the file exists) and syncs it to disk before returning.
    [[nodiscard]] bool AppendLogLine(const QString& line);
    // Called after each append, for a log viewer that wants to refresh.
    void setAppendListener(std::function<void()> listener) { m_listener = std::move(listener); }
    // Told of every refused append and of the first one that works again.
    void setHealth(std::shared_ptr<WriteHealth> health) { m_health = std::move(health); }

    // The 13-field line of a connection.
    static QString ConnectionLine(const rules::CurrentConnection& conn);
    // The 9-field "#totais" line; the cost includes custotraf.
    static QString TotalsLine(const rules::MonthTotals& totals);

    // Every row, in file order; no file means no rows. The file is read in blocks, each parsed as it comes in.
    std::vector<LogRow> Read() const;
    // The same rows handed to `piece` a few at a time (`rows`, or up to a block's rows more), so that a log of
    // years is never whole in memory: each piece's bytes go once it returns. False from `piece` stops the reading
    // and is returned.
    bool ReadInPieces(std::size_t rows, const std::function<bool(const std::vector<LogRow>&)>& piece) const;
    // The rows of a whole log held in memory; they share `content`'s bytes.
    static std::vector<LogRow> Parse(const QByteArray& content);

    // Current size in bytes; -1 when the file does not exist.
    qint64 size() const;
    // Recovery after a crash in the middle of an append that began when the file had `sizeBefore` bytes
    // (-1: no file): true when `line` is already there whole; otherwise a torn tail is cut off and the line
    // appended again. A file shorter than `sizeBefore` was replaced by the user and just gets the line.
    [[nodiscard]] bool EnsureAppended(const QString& line, qint64 sizeBefore);

private:
    // Hands the file to `parser` block by block, calling `afterBlock` after each (false stops the reading);
    // `reserve` makes room for the whole file's rows at once.
    void feed(LogParser& parser, bool reserve, const std::function<bool()>& afterBlock) const;
    // The work of the two above; on failure `error` holds the system's error number.
    bool append(const QString& line, int& error);
    bool ensureAppended(const QString& line, qint64 sizeBefore, int& error);
    void report(bool ok, int error);

    QString m_path;
    std::function<void()> m_listener;
    std::shared_ptr<WriteHealth> m_health;
};

} // namespace tarnivelo::store
