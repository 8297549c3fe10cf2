#pragma once

#include "store/ApplicationUsage.h"
#include "store/HistoryBatch.h"
#include "store/HistoryRow.h"
#include "store/NetworkScope.h"

#include <QDate>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>

namespace tarnivelo::store {

// "historico.db": the usage per hour (the last 60 days) and per day (for ever), each row within one accounting
// month and of one network, so the days since the last reset add up to the month totals, and the networks add up
// to the whole. SQLite in WAL mode, so the terminal and
// other programs read it while the meter writes. One object per thread.
//
// The connection stays open from the opening to the end of the run, as a database's usually does: the minute's
// write is then one transaction and one sync of the disk. While the meter runs, the folder's file system cannot
// be remounted read-only or unmounted, as with any program that holds its files open.
class HistoryDatabase {
public:
    static QString fileName() { return QStringLiteral("historico.db"); }
    // Hours older than this, counted back from the newest hour written, are trimmed.
    static constexpr qint64 kHourKeepSeconds = 60LL * 86400;

    enum class Opened {
        Existing, // a history of ours, sound
        Created,  // there was none: a new one, empty
        Replaced, // damaged or foreign: put aside, and a new one started
        Failed,   // not opened now (see error()): refused, locked by another program, or cannot be created
    };

    explicit HistoryDatabase(QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // For writing. A file that is not a sound history of ours is renamed "historico.db.damaged-DATE" (`today`)
    // and a new one is created; asidePath() names where it went. A history of the version before, whose rows
    // have no network, is changed in place, in one transaction: its rows become those of no named network.
    Opened open(const QDate& today);
    // For reading only, as the terminal does while the meter runs. False when there is no sound history, or when
    // the history is of the version before and waits for the meter to change it.
    bool openReadOnly();

    // Adds the batch and records its sequence, in one transaction. A batch whose sequence is already recorded
    // is in and is not added again. False when SQLite refused; nothing of the batch is in then.
    bool apply(const HistoryBatch& batch);
    // A history built anew, marked as its entries are, in pieces and in one transaction, so that a crash leaves
    // the old history or the whole new one: beginReplace empties it, addReplacing adds a piece whose months follow
    // the resets of the pieces before, and endReplace adds the last piece, records its sequence and commits. A
    // step that fails rolls everything back and ends the building.
    bool beginReplace();
    bool addReplacing(const HistoryBatch& piece);
    bool endReplace(const HistoryBatch& last);

    qint64 sequence() const;
    // The accounting month rows are added to now, counted from the first month of the history.
    int month() const;

    // Hours whose start is from `from` on (seconds since the epoch), oldest first. The readers show an hour ahead
    // of their clock too: one written while the clock was ahead is part of its month.
    QList<HistoryRow> hours(qint64 from, const NetworkScope& scope = {}) const;
    // Days from `first` on, oldest first, those ahead of today (a clock that was ahead) included, so that a month's
    // days always add up to it.
    QList<HistoryRow> days(const QDate& first, const NetworkScope& scope = {}) const;
    // The last `count` accounting months (reset to reset), oldest first; each starts on the day of the reset that
    // opened it, or, where that day is not known, on its first day in the history. A month's cost is under both
    // tariffs, as the totals have it; an hour's or a day's is under the time tariff alone, and so is a month's
    // of one network, since the traffic tariff prices the month's whole traffic.
    QList<HistoryRow> months(int count, const NetworkScope& scope = {}) const;
    // The sum of the days of the accounting month in progress.
    rules::UsageAmount monthSoFar() const;
    // Every network in the history with its usage in the month in progress (none, when it was not used in it),
    // the busiest first: by the month's traffic, then by all its traffic.
    QList<NetworkUsage> networks() const;
    // The applications' bytes in the days from `first` to `last` on `scope`'s networks (all of them, or one), the
    // busiest first, then the rest: the link's bytes of those days less the applications', in each direction and
    // never below nothing.
    QList<ApplicationUsage> applications(const QDate& first, const QDate& last, const NetworkScope& scope = {}) const;
    // The same over an accounting month: 0 the one in progress, 1 the one before it, and so on.
    QList<ApplicationUsage> monthApplications(int back, const NetworkScope& scope = {}) const;

    const QString& path() const { return m_path; }
    const QString& asidePath() const { return m_asidePath; }
    // The last failure: SQLite's text.
    const QString& error() const { return m_error; }
    // The last read-only opening found a history of the version before, which the meter changes at its start.
    bool olderVersion() const { return m_olderVersion; }
    // The system error number closest to the last failure (ENOSPC for a full disk), for the write reports.
    int errorNumber() const { return m_errorNumber; }

private:
    // Unreachable: the file could not be read (locked, refused), which says nothing of what it holds.
    // Older: sound, of a version before this one (m_foundVersion).
    enum class Check { Sound, Older, Empty, Unsound, Unreachable };
    // The connection is open, or opened again after a failure.
    bool ready() const;
    void closeAfterFailure();
    // Commits what a transaction `added`, or rolls it back.
    bool finish(bool added);
    bool connect(bool readOnly);
    void disconnect();
    Check check();
    Check unread(const QSqlError& error);
    bool createSchema();
    // Changes a history of an older `version` to this one.
    bool upgrade(int version);
    // The statements in one transaction: all of them, or none.
    bool runAll(const QStringList& statements);
    bool putAside(const QDate& today);
    bool addEntries(const HistoryBatch& batch, int month);
    bool addApplicationEntry(QSqlQuery& query, const QVariant& start, int month, const HistoryBatch::Key& key,
                             const rules::UsageAmount& amount) const;
    QList<ApplicationUsage> applicationSums(const QString& condition, QVariantList values,
                                            const NetworkScope& scope) const;
    // Records the day each of the batch's resets opened its month, and the months' traffic costs; `month` is the
    // one the batch starts in.
    bool addMonthFacts(const HistoryBatch& batch, int month);
    bool setState(const QString& key, qint64 value);
    qint64 state(const QString& key) const;
    bool fail(const QSqlError& error) const;
    // The statement for `sql`, prepared at its first use on the connection; null when SQLite refused it.
    QSqlQuery* prepared(const QString& sql) const;
    // The sums of `table`'s rows that meet `condition` (with `values`), by `key` and as `scope` says; `start` is
    // what a row's start is read from, `cost` a cost's sum in place of the time cost's.
    QList<HistoryRow> sums(const QString& table, const QString& key, const QString& start, const QString& condition,
                           QVariantList values, const NetworkScope& scope, bool hourly, const QString& cost = {}) const;

    QString m_path;
    QString m_connection;
    QString m_asidePath;
    mutable QString m_error;
    mutable int m_errorNumber = 0;
    mutable std::map<QString, QSqlQuery> m_prepared; // by their text, for as long as the connection lasts
    int m_replacingMonth = 0;                        // where the next piece of a history built anew begins
    bool m_olderVersion = false;
    int m_foundVersion = 0; // the version check() found
};

} // namespace tarnivelo::store
