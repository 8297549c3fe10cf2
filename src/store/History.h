#pragma once

#include "rules/CurrentConnection.h"
#include "store/HistoryBatch.h"
#include "store/HistoryDatabase.h"
#include "store/IniFile.h"
#include "store/WriteHealth.h"

#include <QTimeZone>

#include <memory>
#include <vector>

namespace tarnivelo::store {

class ConnectionLog;

// The usage history as the monitor keeps it. What each tick measured waits in memory and goes to the database at
// the moments the month totals become durable (the minute backup, the end of a connection, the hand-over, the
// reset), so the history and the totals move together: a crash loses the same last minute from both.
//
// Two files cannot be written at once, so each batch is first written into the settings file with the totals
// (stage), and only then into the database with its sequence number (commit). A start after a crash plays the
// batch found in the settings file into the database unless the database already holds its number.
//
// A database that cannot be opened (a refused folder, a lock held by another program) is tried again by the
// monitor each minute. Until it opens, what is measured waits in the settings file apart from the numbered
// batch, unnumbered, since only the database knows which number comes next; a run that ends before the database
// opens leaves both for the next one.
class History {
public:
    History(QString path, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Opens the database; a damaged or foreign one is put aside and a new one started. When the database is new,
    // it is to be built from the log (rebuildDue) once the start has closed what a crash or a hand-over left.
    // Called again while it fails (isOpen), followed by recover.
    HistoryDatabase::Opened open(const QDate& today);
    bool isOpen() const { return m_opened; }
    bool rebuildDue() const { return m_rebuildDue; }
    // Builds the history from the log: each connection spread over the hours it covered, in proportion to its
    // time, under its network as the log names it, and marked as estimated. `open`, when connected, is the connection
    // in progress with what it counted so far, up to `nowMs`. Each totals line closes a month; after the last one, a
    // connection of an accounting month before `currentMonth` (a MonthIndex, by `resetDay`) goes into a month of its
    // own, since the month totals never held it. `pieceRows` rows of the log are read and written at a time, all in one
    // transaction: the history of a log of years is built without holding the log or its hours whole.
    bool rebuild(const ConnectionLog& log, const rules::CurrentConnection& open, qint64 nowMs, quint16 resetDay,
                 quint16 currentMonth, std::size_t pieceRows = kRebuildPieceRows);
    static constexpr std::size_t kRebuildPieceRows = 4096;

    // What was measured on `network` (the connection's name) between two moments (ms since the epoch), spread over
    // the hours it covered.
    void add(qint64 fromMs, qint64 toMs, const rules::UsageAmount& amount, const QString& network);
    // The part of that usage `application` made, shown as `label`: only its bytes (download and upload, counted
    // and all) are kept.
    void addApplication(qint64 fromMs, qint64 toMs, const rules::UsageAmount& amount, const QString& network,
                        const QString& application, const ApplicationLabel& label);
    // The cost under the traffic tariff of the accounting month in progress, as the totals have it now.
    void setMonthTrafficCost(double cost) { m_fresh.trafficCosts[m_fresh.closes] = cost; }
    // The month totals were reset on `day`, which starts the next accounting month: what comes next belongs to it.
    void closeMonth(const QDate& day);

    // Writes what waits into the settings file, for its next flush.
    void stage(IniFile& ini);
    // Puts what the settings file holds since the last stage into the database; call after its flush. True when
    // nothing waits for the database.
    [[nodiscard]] bool commit();
    // After each opening: the batch the last run staged, into the database unless it is there already. At the
    // first call, what waited unnumbered is taken back too.
    [[nodiscard]] bool recover(const IniFile& ini);
    // A staged batch waits for the database (it refused it).
    bool waiting() const { return !m_staged.isEmpty(); }
    // The number of the last batch the database took: it changes with each write that reached the database.
    qint64 sequence() const { return m_sequence; }

    void setHealth(std::shared_ptr<WriteHealth> health) { m_health = std::move(health); }
    HistoryDatabase& database() { return m_database; }
    const QTimeZone& zone() const { return m_zone; }

private:
    void stageWaiting(IniFile& ini);

    HistoryDatabase m_database;
    QTimeZone m_zone;
    HistoryBatch m_fresh;           // measured since the last stage
    HistoryBatch m_staged;          // in the settings file, not yet confirmed in the database
    qint64 m_abandonedSequence = 0; // a batch of the last run that the rebuild makes void
    // The number of the last batch the database took. Only this meter writes it, so it is read once, at the
    // opening, and not once a minute, which would open the file twice for each write.
    qint64 m_sequence = 0;
    bool m_rebuildDue = false;
    bool m_opened = false;
    bool m_unnumberedTaken = false;
    std::shared_ptr<WriteHealth> m_health;
};

} // namespace tarnivelo::store
