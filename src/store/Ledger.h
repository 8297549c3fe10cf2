#pragma once

#include "rules/Calendar.h"
#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"
#include "rules/Settings.h"
#include "store/ConnectionBlock.h"
#include "store/ConnectionLog.h"
#include "store/History.h"
#include "store/SettingsFile.h"
#include "store/WriteHealth.h"

#include <QDate>

#include <functional>
#include <memory>
#include <optional>

namespace tarnivelo::store {

// Points between the durable writes that close a connection or a month, where tests simulate a crash.
enum class LedgerStep { HistoryStaged, TotalsSaved, LineAppended };

// The month's money and traffic: folding connections in, the monthly reset and the crash backup. Each closing is
// journaled in the settings file, so a crash at any point leaves the connection in the totals and in the log
// exactly once after the next start.
class Ledger {
public:
    Ledger(SettingsFile& file, ConnectionLog& log, rules::Settings& settings, rules::MonthTotals& totals,
           rules::Calendar& calendar);

    void AddToTotals(const rules::CurrentConnection& conn);
    // Clears `connected`, folds the connection into the totals and logs it. False when a write failed: the
    // totals and the line then wait in memory for RetryWrites.
    [[nodiscard]] bool EndConnection(rules::CurrentConnection& conn);
    // Closes the month: ends an open connection first, logs the totals line, zeroes the totals.
    [[nodiscard]] bool ResetTotals(rules::CurrentConnection& conn, const QDate& today);

    bool IsResetDue(const QDate& today) const;
    // True once per run of the program, at the first tick on which the reset is due: open the prompt then.
    bool ShouldPromptReset(const QDate& today);

    [[nodiscard]] bool WriteBackup(const rules::CurrentConnection& conn);
    // The backup's keys without the flush, for a caller whose next write carries them.
    void StageBackup(const rules::CurrentConnection& conn);
    // Marks in memory that no connection is backed up, for the next write of the settings file.
    void StageNoBackup();
    // Hands the open connection over to the next instance of the program, in place of a backup.
    [[nodiscard]] bool WriteHandOver(const rules::CurrentConnection& conn, int subscribers);
    // The connection the previous instance handed over, if any. Clearing it is part of the next save.
    std::optional<ConnectionBlock> ReadHandOver() const;
    void ClearHandOver();
    // At start: finishes a closing that a crash interrupted, then closes a connection left in the backup.
    [[nodiscard]] bool RecoverBackup(rules::CurrentConnection& conn);
    // Writes what a refused write left in memory: the settings file with its totals and journal, then the
    // journaled log lines. Cheap when nothing waits; meant for every tick and for the exit. True when nothing
    // is left waiting.
    [[nodiscard]] bool RetryWrites();

    // Hears when the settings file or the log refuses a write, and when writing works again.
    void setWriteListener(WriteHealth::Listener listener) { m_health->setListener(std::move(listener)); }

    // The identity of this boot, stored with every block so that a later boot can tell it is not its own.
    void setBoot(const QString& boot) { m_boot = boot; }
    const QString& boot() const { return m_boot; }

    // The usage history that moves with the totals: its batch rides in every durable write of the settings file
    // made here and goes to its database right after. Optional; not owned.
    void setHistory(History* history);

    // Tests: called at each step; throwing from it simulates a crash there.
    void setStepHook(std::function<void(LedgerStep)> hook) { m_stepHook = std::move(hook); }

    // Lines whose append is journaled but not yet confirmed on disk (a write failed); retried at every flush.
    int pendingLines() const;

private:
    // Queues the line in the journal, makes the journal and the totals durable in one write, then appends.
    bool commitWithLine(const QString& line);
    // Flushes the settings file with the history's batch in it, then puts the batch in the history's database.
    [[nodiscard]] bool flushWithHistory();
    // Appends the journaled lines, if any, then clears the journal.
    [[nodiscard]] bool finishPending();
    void step(LedgerStep s);

    SettingsFile& m_file;
    ConnectionLog& m_log;
    rules::Settings& m_settings;
    rules::MonthTotals& m_totals;
    rules::Calendar& m_calendar;
    bool m_resetprompted = false;
    QString m_boot;
    std::function<void(LedgerStep)> m_stepHook;
    History* m_history = nullptr;
    std::shared_ptr<WriteHealth> m_health = std::make_shared<WriteHealth>();
};

} // namespace tarnivelo::store
