#include "store/Ledger.h"

#include "rules/Cp1252.h"

#include <algorithm>

namespace tarnivelo::store {

using rules::CurrentConnection;
using rules::TrafficCounters;

namespace {
const QString kGeral = QStringLiteral("geral");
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

QString bkpKey(const char* name)
{
    return QStringLiteral("BKP_") + QLatin1String(name);
}
QString bkpCKey(const char* name)
{
    return QStringLiteral("BKP_c") + QLatin1String(name);
}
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
    m_calendar.SetResetDay(m_settings.top.diareset, today);
    m_totals.totcusto = 0.0;
    m_totals.totdur = 0;
    m_totals.tot = TrafficCounters{};
    m_totals.totc = TrafficCounters{};
    return commitWithLine(line) && ok;
}

bool Ledger::IsResetDue(const QDate& today) const
{
    const quint16 diareset = m_settings.top.diareset;
    if (diareset == 0) {
        return false;
    }
    const int cur = rules::MonthIndex(today);
    const int mur = m_totals.mur;
    return (today.day() >= diareset && mur != cur) || (today.day() < diareset && mur != cur - 1);
}

bool Ledger::ShouldPromptReset(const QDate& today)
{
    if (m_resetprompted || !IsResetDue(today)) {
        return false;
    }
    m_resetprompted = true;
    return true;
}

bool Ledger::WriteBackup(const CurrentConnection& conn)
{
    IniFile& ini = m_file.ini();
    ini.writeFloat(kGeral, bkpKey("inicio"), conn.inicio.days());
    ini.writeInt64(kGeral, bkpKey("sduracao"), conn.sduracao);
    ini.writeFloat(kGeral, bkpKey("custol"), conn.custol);
    ini.writeBool(kGeral, bkpKey("econ"), conn.econ);
    ini.writeString(kGeral, bkpKey("nomlig"), conn.nomlig);
    ini.writeString(kGeral, bkpKey("ippub"), conn.ippub);
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, bkpKey(TrafficCounters::Names[i]), conn.counted[i]);
    }
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, bkpCKey(TrafficCounters::Names[i]), conn.c[i]);
    }
    ini.writeBool(kGeral, kBkp, true);
    if (!ini.flush()) {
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
    return finishPending();
}

bool Ledger::RecoverBackup(CurrentConnection& conn)
{
    // Whatever a crash in the middle of a write left beside the log goes, as beside the settings file.
    AtomicFile::removeLeftovers(m_log.path());
    // A closing that a crash interrupted comes first: its lines are older than the backed-up connection.
    bool ok = finishPending();
    IniFile& ini = m_file.ini();
    if (!ini.readBool(kGeral, kBkp, false)) {
        return ok;
    }
    conn = CurrentConnection{};
    conn.inicio = rules::Moment(ini.readFloat(kGeral, bkpKey("inicio"), 0.0));
    conn.sduracao = static_cast<quint32>(ini.readInt64(kGeral, bkpKey("sduracao"), 0));
    conn.custol = ini.readFloat(kGeral, bkpKey("custol"), 0.0);
    conn.econ = ini.readBool(kGeral, bkpKey("econ"), false);
    conn.nomlig = ini.readString(kGeral, bkpKey("nomlig"));
    conn.ippub = ini.readString(kGeral, bkpKey("ippub"));
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        conn.counted[i] = ini.readInt64(kGeral, bkpKey(TrafficCounters::Names[i]), 0);
        conn.c[i] = ini.readInt64(kGeral, bkpCKey(TrafficCounters::Names[i]), 0);
    }
    conn.connected = true;
    return EndConnection(conn) && ok;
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
    if (!ini.flush()) {
        return false;
    }
    step(LedgerStep::TotalsSaved);
    return finishPending();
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
