#include "store/History.h"

#include "rules/Calendar.h"
#include "rules/HourSplit.h"
#include "rules/Logging.h"
#include "store/ConnectionLog.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <map>

namespace tarnivelo::store {

using rules::TrafficCounters;
using rules::UsageAmount;

namespace {

const QString kSection = QStringLiteral("historico");
const QString kSequence = QStringLiteral("HIST_seq");
const QString kCloses = QStringLiteral("HIST_fechos");
const QString kCount = QStringLiteral("HIST_n");
const QString kResetDays = QStringLiteral("HIST_fechos_dias");
const QString kTrafficCosts = QStringLiteral("HIST_custotraf");
const QString kLabels = QStringLiteral("HIST_rotulos");
QString entryKey(int n)
{
    return QStringLiteral("HIST_%1").arg(n);
}
// What waits for a database that could not be opened.
const QString kWaitingCloses = QStringLiteral("HISTE_fechos");
const QString kWaitingCount = QStringLiteral("HISTE_n");
const QString kWaitingResetDays = QStringLiteral("HISTE_fechos_dias");
const QString kWaitingTrafficCosts = QStringLiteral("HISTE_custotraf");
const QString kWaitingLabels = QStringLiteral("HISTE_rotulos");
QString waitingKey(int n)
{
    return QStringLiteral("HISTE_%1").arg(n);
}

// A text of the settings file as percent-encoded UTF-8: the file is Windows-1252, its lines end at a break, and
// the separators of a line stay the line's.
QString encoded(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString decoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

// One entry on one line: month offset, hour start, day, estimated, seconds, cost, the twelve counters, the
// network, then the application for an application's part. An entry staged before networks were recorded ends at
// the counters, one staged before applications at the network.
QString entryText(const HistoryBatch::Key& key, const HistoryBatch::Entry& entry)
{
    QStringList fields{QString::number(key.month),
                       QString::number(key.hour),
                       entry.day.toString(Qt::ISODate),
                       entry.estimated ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(entry.amount.seconds),
                       QString::number(entry.amount.cost, 'g', 17)};
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        fields << QString::number(entry.amount.counted[i]);
    }
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        fields << QString::number(entry.amount.all[i]);
    }
    fields << encoded(key.network);
    if (!key.application.isEmpty()) {
        fields << encoded(key.application);
    }
    return fields.join(QLatin1Char(';'));
}

bool readEntry(const QString& text, HistoryBatch& batch)
{
    const QStringList fields = text.split(QLatin1Char(';'));
    constexpr int kFigures = 6 + 2 * TrafficCounters::Count;
    if (fields.size() < kFigures || fields.size() > kFigures + 2) {
        return false;
    }
    bool ok = true;
    const auto number = [&](int i) {
        bool good = false;
        const qint64 value = fields[i].toLongLong(&good);
        ok = ok && good;
        return value;
    };
    const auto offset = static_cast<int>(number(0));
    const qint64 hour = number(1);
    const QDate day = QDate::fromString(fields[2], Qt::ISODate);
    HistoryBatch::Entry entry;
    entry.day = day;
    entry.estimated = number(3) != 0;
    entry.amount.seconds = number(4);
    bool costOk = false;
    entry.amount.cost = fields[5].toDouble(&costOk);
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        entry.amount.counted[i] = number(6 + i);
        entry.amount.all[i] = number(6 + TrafficCounters::Count + i);
    }
    if (!ok || !costOk || !day.isValid() || offset < 0) {
        return false;
    }
    const QString network = fields.size() > kFigures ? decoded(fields[kFigures]) : QString();
    const QString application = fields.size() > kFigures + 1 ? decoded(fields[kFigures + 1]) : QString();
    batch.entries.insert(HistoryBatch::Key{offset, hour, network, application}, entry);
    return true;
}

// The applications' labels: "key:name:icon", each part encoded, separated by commas.
QString labelsText(const QMap<QString, ApplicationLabel>& labels)
{
    QStringList texts;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        texts << encoded(it.key()) + QLatin1Char(':') + encoded(it->name) + QLatin1Char(':') + encoded(it->icon);
    }
    return texts.join(QLatin1Char(','));
}

QMap<QString, ApplicationLabel> readLabels(const QString& text)
{
    QMap<QString, ApplicationLabel> labels;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        if (parts.size() == 3 && !parts[0].isEmpty()) {
            labels.insert(decoded(parts[0]), ApplicationLabel{decoded(parts[1]), decoded(parts[2])});
        }
    }
    return labels;
}

// The days of a batch's resets, ISO dates separated by commas; an unknown day is left empty.
QString resetDaysText(const QList<QDate>& days)
{
    QStringList texts;
    for (const QDate& day : days) {
        texts << day.toString(Qt::ISODate);
    }
    return texts.join(QLatin1Char(','));
}

QList<QDate> readResetDays(const QString& text)
{
    QList<QDate> days;
    if (!text.isEmpty()) {
        for (const QString& day : text.split(QLatin1Char(','))) {
            days << QDate::fromString(day, Qt::ISODate);
        }
    }
    return days;
}

// The months' traffic-tariff costs: "offset:cost", separated by commas.
QString trafficCostsText(const QMap<int, double>& costs)
{
    QStringList texts;
    for (auto it = costs.cbegin(); it != costs.cend(); ++it) {
        texts << QStringLiteral("%1:%2").arg(it.key()).arg(*it, 0, 'g', 17);
    }
    return texts.join(QLatin1Char(','));
}

QMap<int, double> readTrafficCosts(const QString& text)
{
    QMap<int, double> costs;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool offsetOk = false;
        bool costOk = false;
        const int offset = item.section(QLatin1Char(':'), 0, 0).toInt(&offsetOk);
        const double cost = item.section(QLatin1Char(':'), 1).toDouble(&costOk);
        if (offsetOk && costOk && offset >= 0) {
            costs.insert(offset, cost);
        }
    }
    return costs;
}

// "hh:mm:ss", the hours possibly more than two digits.
qint64 durationSeconds(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) {
        return 0;
    }
    return parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
}

// The log's money: a blank groups the thousands, "." is the decimal point.
double money(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char(' '));
    return plain.toDouble();
}

} // namespace

History::History(QString path, const QTimeZone& zone) : m_database(std::move(path)), m_zone(zone) {}

HistoryDatabase::Opened History::open(const QDate& today)
{
    const HistoryDatabase::Opened opened = m_database.open(today);
    m_opened = opened != HistoryDatabase::Opened::Failed;
    m_rebuildDue = opened == HistoryDatabase::Opened::Created || opened == HistoryDatabase::Opened::Replaced;
    m_sequence = m_opened ? m_database.sequence() : 0;
    if (m_health) {
        if (m_opened) {
            m_health->written(m_database.path());
        } else {
            m_health->refused(m_database.path(), m_database.errorNumber());
        }
    }
    return opened;
}

void History::add(qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QString& network)
{
    if (amount.isZero()) {
        return;
    }
    for (const rules::HourShare& share : rules::SplitByHour(fromMs, toMs, amount, m_zone)) {
        m_fresh.add(share.hourStart, rules::LocalDayOf(share.hourStart, m_zone), share.amount, network);
    }
}

void History::addApplication(qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QString& network,
                             const QString& application, const ApplicationLabel& label)
{
    if (amount.isZero() || application.isEmpty()) {
        return;
    }
    m_fresh.labels.insert(application, label);
    // Split as the link's usage is, so that each hour's applications stay within the hour's link figures.
    for (const rules::HourShare& share : rules::SplitByHour(fromMs, toMs, amount, m_zone)) {
        m_fresh.addApplication(share.hourStart, rules::LocalDayOf(share.hourStart, m_zone), share.amount, network,
                               application);
    }
}

void History::closeMonth(const QDate& day)
{
    m_fresh.close(day);
}

void History::stage(IniFile& ini)
{
    if (!m_opened) {
        stageWaiting(ini);
        return;
    }
    if (m_rebuildDue) {
        // The history will be built from the log, which is where these go too.
        m_fresh = {};
        return;
    }
    if (m_fresh.isEmpty() && m_staged.isEmpty()) {
        if (!ini.keys(kSection).isEmpty()) {
            ini.eraseSection(kSection);
        }
        return;
    }
    if (m_staged.isEmpty()) {
        m_staged.sequence = m_sequence + 1;
    }
    m_staged.merge(m_fresh);
    m_fresh = {};
    ini.eraseSection(kSection);
    ini.writeInt64(kSection, kSequence, m_staged.sequence);
    ini.writeInt64(kSection, kCloses, m_staged.closes);
    ini.writeString(kSection, kResetDays, resetDaysText(m_staged.resetDays));
    ini.writeString(kSection, kTrafficCosts, trafficCostsText(m_staged.trafficCosts));
    ini.writeString(kSection, kLabels, labelsText(m_staged.labels));
    int n = 0;
    for (auto it = m_staged.entries.cbegin(); it != m_staged.entries.cend(); ++it) {
        ini.writeString(kSection, entryKey(++n), entryText(it.key(), *it));
    }
    ini.writeInt64(kSection, kCount, n);
}

void History::stageWaiting(IniFile& ini)
{
    // The numbered batch of the last run stays as it is: whether the database holds it is known only once it
    // opens. What this run measured is kept whole in memory too, and rewritten each time.
    const qint64 before = ini.readInt64(kSection, kWaitingCount, 0);
    for (qint64 i = 1; i <= before; ++i) {
        ini.eraseKey(kSection, waitingKey(static_cast<int>(i)));
    }
    ini.eraseKey(kSection, kWaitingCloses);
    ini.eraseKey(kSection, kWaitingCount);
    ini.eraseKey(kSection, kWaitingResetDays);
    ini.eraseKey(kSection, kWaitingTrafficCosts);
    ini.eraseKey(kSection, kWaitingLabels);
    if (m_fresh.isEmpty()) {
        return;
    }
    ini.writeString(kSection, kWaitingTrafficCosts, trafficCostsText(m_fresh.trafficCosts));
    ini.writeString(kSection, kWaitingLabels, labelsText(m_fresh.labels));
    ini.writeInt64(kSection, kWaitingCloses, m_fresh.closes);
    ini.writeString(kSection, kWaitingResetDays, resetDaysText(m_fresh.resetDays));
    int n = 0;
    for (auto it = m_fresh.entries.cbegin(); it != m_fresh.entries.cend(); ++it) {
        ini.writeString(kSection, waitingKey(++n), entryText(it.key(), *it));
    }
    ini.writeInt64(kSection, kWaitingCount, n);
}

bool History::commit()
{
    if (m_staged.isEmpty()) {
        return true;
    }
    if (!m_opened || !m_database.apply(m_staged)) {
        if (m_health) {
            m_health->refused(m_database.path(), m_opened ? m_database.errorNumber() : EIO);
        }
        return false;
    }
    m_sequence = m_staged.sequence;
    m_staged = {};
    if (m_health) {
        m_health->written(m_database.path());
    }
    return true;
}

bool History::recover(const IniFile& ini)
{
    if (!m_unnumberedTaken) {
        m_unnumberedTaken = true;
        // Measured after the numbered batch, so its months follow that batch's resets, as fresh usage does.
        m_fresh.closes = static_cast<int>(std::max<qint64>(0, ini.readInt64(kSection, kWaitingCloses, 0)));
        m_fresh.resetDays = readResetDays(ini.readString(kSection, kWaitingResetDays));
        m_fresh.trafficCosts = readTrafficCosts(ini.readString(kSection, kWaitingTrafficCosts));
        m_fresh.labels = readLabels(ini.readString(kSection, kWaitingLabels));
        const qint64 count = ini.readInt64(kSection, kWaitingCount, 0);
        for (qint64 i = 1; i <= count; ++i) {
            if (!readEntry(ini.readString(kSection, waitingKey(static_cast<int>(i))), m_fresh)) {
                qCWarning(rules::lcStore) << "an unreadable history entry in the settings file was skipped";
            }
        }
    }
    const qint64 sequence = ini.readInt64(kSection, kSequence, 0);
    if (m_rebuildDue) {
        // Built from the log instead; the new history takes the number so that the batch never goes in later.
        m_abandonedSequence = sequence;
        return true;
    }
    if (sequence == 0 || !m_opened) {
        return true;
    }
    HistoryBatch batch;
    batch.sequence = sequence;
    batch.closes = static_cast<int>(std::max<qint64>(0, ini.readInt64(kSection, kCloses, 0)));
    batch.resetDays = readResetDays(ini.readString(kSection, kResetDays));
    batch.trafficCosts = readTrafficCosts(ini.readString(kSection, kTrafficCosts));
    batch.labels = readLabels(ini.readString(kSection, kLabels));
    const qint64 count = ini.readInt64(kSection, kCount, 0);
    for (qint64 i = 1; i <= count; ++i) {
        if (!readEntry(ini.readString(kSection, entryKey(static_cast<int>(i))), batch)) {
            qCWarning(rules::lcStore) << "an unreadable history entry in the settings file was skipped";
        }
    }
    if (m_sequence == sequence) {
        return true;
    }
    m_staged = batch;
    return commit();
}

bool History::rebuild(const ConnectionLog& log, const rules::CurrentConnection& open, qint64 nowMs, quint16 resetDay,
                      quint16 currentMonth, std::size_t pieceRows)
{
    // The totals lines are the resets as they happened (a reset put off stays in its month). What follows the
    // last one is what the month totals hold, except connections of accounting months before the current one: a
    // log never reset, or one from another installation, whose months only the reset day can tell. Without a
    // reset day there is no accounting month to tell them by. Where that last line is takes a reading of its own,
    // as the log is never held whole.
    const bool byResetDay = resetDay != 0 && currentMonth != 0;
    qint64 tail = 0; // the number of rows up to the last totals line
    if (byResetDay) {
        qint64 index = 0;
        (void)log.ReadInPieces(pieceRows, [&](const std::vector<LogRow>& rows) {
            for (const LogRow& row : rows) {
                ++index;
                if (row.totals) {
                    tail = index;
                }
            }
            return true;
        });
    }

    // Everything measured so far is in the log or in the connection.
    m_fresh = {};
    HistoryBatch batch;
    const auto spread = [&](qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QString& network) {
        for (const rules::HourShare& share : rules::SpreadOverHours(fromMs, toMs, amount, m_zone)) {
            batch.add(share.hourStart, rules::LocalDayOf(share.hourStart, m_zone), share.amount, network, true);
        }
    };
    qint64 index = 0;
    int tailMonth = -1; // the accounting month of the tail's month being built
    const auto add = [&](const LogRow& row) {
        const bool inTail = index++ >= tail;
        if (row.totals) {
            ++batch.closes;
            return;
        }
        const QDateTime start(QDate::fromString(row.date(), QStringLiteral("dd-MM-yyyy")),
                              QTime::fromString(row.time(), QStringLiteral("hh:mm:ss")), m_zone);
        if (!start.isValid()) {
            return;
        }
        if (byResetDay && inTail) {
            // A clock set back leaves a connection in the month being built: months only move forward.
            const int month = std::min(rules::AccountingMonthOf(start.date(), resetDay), currentMonth);
            if (tailMonth >= 0 && month > tailMonth) {
                ++batch.closes;
            }
            tailMonth = std::max(tailMonth, month);
        }
        UsageAmount amount;
        amount.seconds = durationSeconds(row.duration());
        amount.cost = money(row.cost());
        amount.counted = row.counters;
        // The log keeps no figures without exceptions: the counted ones are the best estimate.
        amount.all = row.counters;
        const qint64 from = start.toMSecsSinceEpoch();
        spread(from, from + amount.seconds * 1000, amount, row.name());
    };
    const bool built = m_database.beginReplace() && log.ReadInPieces(pieceRows, [&](const std::vector<LogRow>& rows) {
        for (const LogRow& row : rows) {
            add(row);
        }
        const bool added = m_database.addReplacing(batch);
        batch = {};
        return added;
    });
    if (built) {
        if (tailMonth >= 0 && tailMonth < currentMonth) {
            // The current month has no connection in the log: it starts empty, as its totals are.
            ++batch.closes;
        }
        if (open.connected) {
            UsageAmount amount = UsageAmount::Of(open);
            // Over the connection's own counted time, ending now: a handed-over block may lack its start, and a
            // start read as decades back would spread the connection over hundreds of thousands of hours.
            spread(nowMs - std::max<qint64>(0, amount.seconds) * 1000, nowMs, amount, open.nomlig);
        }
        batch.sequence = std::max(m_sequence, m_abandonedSequence);
    }
    if (!built || !m_database.endReplace(batch)) {
        if (m_health) {
            m_health->refused(m_database.path(), m_database.errorNumber());
        }
        return false;
    }
    m_sequence = batch.sequence;
    m_rebuildDue = false;
    return true;
}

} // namespace tarnivelo::store
