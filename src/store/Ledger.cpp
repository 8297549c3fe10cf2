#include "store/Ledger.h"

#include "store/SettingsKeys.h"

#include "rules/Accounting.h"
#include "rules/Cp1252.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::store {

using rules::CurrentConnection;
using rules::TrafficCounters;

namespace {
const QString kBkp = QStringLiteral("BKP");

// The journal of log lines whose append is not yet known to be on disk. It is written in the same durable
// write as the totals that include those lines, so after a crash the next start knows exactly which lines
// must be in the log, and the log size before them tells whether they already are.
const QString kPending = QStringLiteral("REGP");
const QString kPendingSize = QStringLiteral("REGP_tamanho");
QString pendingKey(int n)
{
    return QStringLiteral("REGP_%1").arg(n);
}

const QString kAct = QStringLiteral("ACT");
} // namespace

Ledger::Ledger(SettingsFile& file, ConnectionLog& log, rules::Settings& settings, rules::MonthTotals& totals,
               rules::Calendar& calendar)
    : m_file(file), m_log(log), m_settings(settings), m_totals(totals), m_calendar(calendar)
{
    m_file.ini().setHealth(m_health);
    m_log.setHealth(m_health);
}

void Ledger::AddToTotals(const CurrentConnection& conn)
{
    m_totals.totcusto += conn.custol;
    m_totals.totdur += conn.sduracao;
    m_totals.tot += conn.counted;
    m_totals.totc += conn.c;
}

bool Ledger::EndConnection(CurrentConnection& conn)
{
    conn.connected = false;
    AddToTotals(conn);
    return commitWithLine(ConnectionLog::ConnectionLine(conn));
}

bool Ledger::ResetTotals(CurrentConnection& conn, const QDate& today)
{
    bool ok = true;
    if (conn.connected) {
        ok = EndConnection(conn);
    }
    const QString line = ConnectionLog::TotalsLine(m_totals);
    if (m_history) {
        // The closed month's traffic cost, the one its totals line writes.
        m_history->setMonthTrafficCost(m_totals.custotraf);
        m_history->closeMonth(today);
    }
    m_calendar.SetResetDay(m_settings.top.diareset, today);
    m_totals.totcusto = 0.0;
    m_totals.totdur = 0;
    m_totals.tot = TrafficCounters{};
    m_totals.totc = TrafficCounters{};
    // The new month's, until the next tick works it out again: the history takes it with this write.
    m_totals.custotraf = rules::TrafficCost(m_settings.top, m_totals.tot);
    // The new month owes every warning again.
    m_totals.avisados.clear();
    return commitWithLine(line) && ok;
}

bool Ledger::IsResetDue(const QDate& today) const
{
    const quint16 diareset = m_settings.top.diareset;
    if (diareset == 0) {
        return false;
    }
    return m_totals.mur != rules::AccountingMonthOf(today, diareset);
}

bool Ledger::ShouldPromptReset(const QDate& today)
{
    if (m_resetprompted || !IsResetDue(today)) {
        return false;
    }
    m_resetprompted = true;
    return true;
}

void Ledger::StageBackup(const CurrentConnection& conn)
{
    IniFile& ini = m_file.ini();
    WriteConnectionBlock(ini, BlockKind::Backup, {conn, 0, m_boot});
    ini.writeBool(kGeral, kBkp, true);
}

void Ledger::StageNoBackup()
{
    m_file.ini().writeBool(kGeral, kBkp, false);
}

bool Ledger::WriteBackup(const CurrentConnection& conn)
{
    StageBackup(conn);
    if (!flushWithHistory()) {
        return false;
    }
    // The backup is safe; a journal left by an earlier failed append gets another chance now. Its failure is
    // the log's, already reported, and leaves the backup as safe as it is.
    (void)finishPending();
    return true;
}

bool Ledger::RetryWrites()
{
    IniFile& ini = m_file.ini();
    if (ini.dirty() && !ini.flush()) {
        return false;
    }
    // The history's batch is in the settings file now; only its database may still be behind.
    const bool historyDone = !m_history || m_history->commit();
    return finishPending() && historyDone;
}

void Ledger::setHistory(History* history)
{
    m_history = history;
    if (m_history) {
        m_history->setHealth(m_health);
    }
}

bool Ledger::flushWithHistory()
{
    IniFile& ini = m_file.ini();
    if (m_history) {
        m_history->setMonthTrafficCost(m_totals.custotraf);
        m_history->stage(ini);
    }
    if (!ini.flush()) {
        return false;
    }
    step(LedgerStep::HistoryStaged);
    // A refusal of the database leaves the batch in the settings file and in memory; RetryWrites tries again.
    return !m_history || m_history->commit();
}

bool Ledger::RecoverBackup(CurrentConnection& conn)
{
    // Whatever a crash in the middle of a write left beside the log goes, as beside the settings file.
    AtomicFile::removeLeftovers(m_log.path());
    // The history's last batch, if the crash came before its database took it: the backup below is as old.
    bool ok = !m_history || m_history->recover(m_file.ini());
    // A closing that a crash interrupted comes first: its lines are older than the backed-up connection.
    ok = finishPending() && ok;
    IniFile& ini = m_file.ini();
    if (!ini.readBool(kGeral, kBkp, false)) {
        return ok;
    }
    // Closed from its stored duration, whatever boot it came from: the backup keeps no monitor-clock figure.
    conn = ReadConnectionBlock(ini, BlockKind::Backup).conn;
    conn.connected = true;
    return EndConnection(conn) && ok;
}

bool Ledger::WriteHandOver(const CurrentConnection& conn, int subscribers)
{
    ConnectionBlock block{conn, subscribers, m_boot};
    // The economic seconds of the stretch in progress are closed now; the next instance starts a new stretch.
    block.conn.secodur = 0;
    if (conn.sduracao >= m_settings.tarifario.tempini) {
        if (conn.econ) {
            const qint64 economic = qint64(conn.secodur) + qint64(conn.sduracao) - qint64(conn.secoini);
            block.conn.secodur =
                static_cast<quint32>(std::clamp<qint64>(economic, 0, std::numeric_limits<quint32>::max()));
        } else {
            block.conn.secodur = conn.secodur;
        }
    }
    IniFile& ini = m_file.ini();
    WriteConnectionBlock(ini, BlockKind::HandOver, block);
    ini.writeBool(kGeral, kAct, true);
    // In the same write, so the next start does not also fold the connection in as a crash backup.
    ini.writeBool(kGeral, kBkp, false);
    return flushWithHistory();
}

std::optional<ConnectionBlock> Ledger::ReadHandOver() const
{
    const IniFile& ini = m_file.ini();
    if (!ini.readBool(kGeral, kAct, false)) {
        return std::nullopt;
    }
    return ReadConnectionBlock(ini, BlockKind::HandOver);
}

void Ledger::ClearHandOver()
{
    IniFile& ini = m_file.ini();
    EraseConnectionBlock(ini, BlockKind::HandOver);
    ini.writeBool(kGeral, kAct, false);
}

int Ledger::pendingLines() const
{
    // The journal never holds more than a few lines; a count beyond any real backlog is a damaged file.
    constexpr qint64 kMaxPending = 10000;
    const qint64 n = m_file.ini().readInt64(kGeral, kPending, 0);
    return n > 0 && n <= kMaxPending ? static_cast<int>(n) : 0;
}

bool Ledger::commitWithLine(const QString& rawLine)
{
    // A line break inside a field would split the line in two when the log is read back.
    QString line = rawLine;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    IniFile& ini = m_file.ini();
    const int n = pendingLines();
    if (n == 0) {
        ini.writeInt64(kGeral, kPendingSize, m_log.size());
    }
    ini.writeString(kGeral, pendingKey(n + 1), QString::fromLatin1(rules::Cp1252::encode(line).toBase64()));
    ini.writeInt64(kGeral, kPending, n + 1);

    // The totals that include the line, the end of its backup and the journal reach the disk in one write.
    m_file.WriteAll(m_settings, m_totals);
    ini.writeBool(kGeral, kBkp, false);
    // The history's database can refuse without holding up the log: its batch is safe in the settings file.
    const bool historyDone = flushWithHistory();
    if (ini.dirty()) {
        return false;
    }
    step(LedgerStep::TotalsSaved);
    return finishPending() && historyDone;
}

bool Ledger::finishPending()
{
    IniFile& ini = m_file.ini();
    const int n = pendingLines();
    if (n == 0) {
        return true;
    }
    if (ini.dirty() && !ini.flush()) {
        // The journal itself is not on disk yet: appending now could log a line twice after a crash.
        return false;
    }
    QStringList lines;
    for (int i = 1; i <= n; ++i) {
        const QByteArray bytes = QByteArray::fromBase64(ini.readString(kGeral, pendingKey(i)).toLatin1());
        lines.append(rules::Cp1252::decode(bytes));
    }
    const qint64 sizeBefore = ini.readInt64(kGeral, kPendingSize, -1);
    if (!m_log.EnsureAppended(lines.join(QStringLiteral("\r\n")), sizeBefore)) {
        return false;
    }
    step(LedgerStep::LineAppended);
    for (int i = 1; i <= n; ++i) {
        ini.eraseKey(kGeral, pendingKey(i));
    }
    ini.eraseKey(kGeral, kPendingSize);
    ini.eraseKey(kGeral, kPending);
    return ini.flush();
}

void Ledger::step(LedgerStep s)
{
    if (m_stepHook) {
        m_stepHook(s);
    }
}

} // namespace tarnivelo::store
