#include "store/History.h"

#include "StoreFiles.h"
#include "rules/Accounting.h"
#include "rules/Formatting.h"
#include "rules/MonthSoFar.h"
#include "store/Ledger.h"
#include "support/SqliteLock.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarnivelo;
using rules::CurrentConnection;
using rules::UsageAmount;
using store::HistoryBatch;
using store::HistoryDatabase;
using store::HistoryRow;
using store::NetworkScope;
using store::NetworkUsage;

namespace {

const QTimeZone kLisbon("Europe/Lisbon");

qint64 secsAt(const QDate& day, const QTime& time)
{
    return QDateTime(day, time, kLisbon).toSecsSinceEpoch();
}

UsageAmount amount(qint64 seconds, qint64 down, double cost = 0.0)
{
    UsageAmount a;
    a.seconds = seconds;
    a.cost = cost;
    a.counted.download = down;
    a.counted.upload = down / 10;
    a.all.download = down * 2;
    a.all.upint = 7;
    return a;
}

QString path(const QTemporaryDir& dir)
{
    return dir.filePath(HistoryDatabase::fileName());
}

QList<qint64> downloads(const QList<HistoryRow>& rows)
{
    QList<qint64> out;
    for (const HistoryRow& r : rows) {
        out << r.amount.counted.download;
    }
    return out;
}

// 50 bytes at 9:00 on 1 March 2025.
HistoryBatch firstOfMarch(qint64 sequence)
{
    HistoryBatch batch;
    batch.sequence = sequence;
    batch.add(secsAt(QDate(2025, 3, 1), QTime(9, 0)), QDate(2025, 3, 1), amount(5, 50), {});
    return batch;
}

QStringList names(const QList<NetworkUsage>& networks)
{
    QStringList out;
    for (const NetworkUsage& n : networks) {
        out << n.network;
    }
    return out;
}

// "start network=download" for rows of each network apart.
QStringList networkRows(const QList<HistoryRow>& rows)
{
    QStringList out;
    for (const HistoryRow& r : rows) {
        out << QStringLiteral("%1 %2=%3")
                   .arg(r.start.date().toString(Qt::ISODate), r.network)
                   .arg(r.amount.counted.download);
    }
    return out;
}

QStringList starts(const QList<HistoryRow>& rows)
{
    QStringList out;
    for (const HistoryRow& r : rows) {
        // An hour is an instant, shown here on Lisbon's clock; a day is a date.
        out << (r.hourly ? r.start.toTimeZone(kLisbon).toString(QStringLiteral("yyyy-MM-ddThh:mm"))
                         : r.start.date().toString(Qt::ISODate));
    }
    return out;
}

} // namespace

TEST(HistoryDatabase, BatchesAddUpPerHourAndDayAndEachSequenceGoesInOnce)
{
    QTemporaryDir dir;
    HistoryDatabase db(path(dir));
    ASSERT_EQ(db.open(QDate(2025, 3, 1)), HistoryDatabase::Opened::Created);

    HistoryBatch first;
    first.sequence = 1;
    first.add(secsAt(QDate(2025, 3, 1), QTime(23, 0)), QDate(2025, 3, 1), amount(30, 300, 0.5), {});
    first.add(secsAt(QDate(2025, 3, 2), QTime(0, 0)), QDate(2025, 3, 2), amount(30, 700, 0.25), {});
    ASSERT_TRUE(db.apply(first));
    // The same batch again, as a start after a crash may offer it: already in.
    ASSERT_TRUE(db.apply(first));
    HistoryBatch second;
    second.sequence = 2;
    second.add(secsAt(QDate(2025, 3, 2), QTime(0, 0)), QDate(2025, 3, 2), amount(60, 1000, 1.0), {});
    ASSERT_TRUE(db.apply(second));
    EXPECT_EQ(db.sequence(), 2);

    const QList<HistoryRow> hours = db.hours(secsAt(QDate(2025, 3, 1), QTime(0, 0)));
    EXPECT_EQ(downloads(hours), (QList<qint64>{300, 1700}));
    ASSERT_EQ(hours.size(), 2);
    EXPECT_TRUE(hours[1].hourly);
    EXPECT_EQ(hours[1].amount.seconds, 90);
    EXPECT_DOUBLE_EQ(hours[1].amount.cost, 1.25);
    EXPECT_EQ(hours[1].amount.all.download, 3400);
    EXPECT_EQ(hours[1].amount.all.upint, 14);
    EXPECT_FALSE(hours[1].estimated);

    const QList<HistoryRow> days = db.days(QDate(2025, 3, 1));
    EXPECT_EQ(starts(days), (QStringList{"2025-03-01", "2025-03-02"}));
    EXPECT_EQ(downloads(days), (QList<qint64>{300, 1700}));
    EXPECT_EQ(downloads(db.days(QDate(2025, 3, 2))), (QList<qint64>{1700}));
}

TEST(HistoryDatabase, MonthsRunFromResetToResetEvenWhenTheResetFallsInsideAnHour)
{
    QTemporaryDir dir;
    HistoryDatabase db(path(dir));
    ASSERT_NE(db.open(QDate(2025, 3, 1)), HistoryDatabase::Opened::Failed);
    const qint64 hour = secsAt(QDate(2025, 3, 15), QTime(10, 0));

    HistoryBatch batch;
    batch.sequence = 1;
    batch.add(secsAt(QDate(2025, 3, 1), QTime(9, 0)), QDate(2025, 3, 1), amount(10, 100), {});
    batch.add(hour, QDate(2025, 3, 15), amount(20, 200), {});
    batch.closes = 1; // the reset at 10:20 on the 15th
    HistoryBatch after;
    after.add(hour, QDate(2025, 3, 15), amount(40, 400), {});
    after.add(secsAt(QDate(2025, 3, 20), QTime(8, 0)), QDate(2025, 3, 20), amount(80, 800), {});
    batch.merge(after);
    ASSERT_TRUE(db.apply(batch));

    EXPECT_EQ(db.month(), 1);
    const QList<HistoryRow> months = db.months(24);
    EXPECT_EQ(starts(months), (QStringList{"2025-03-01", "2025-03-15"}));
    EXPECT_EQ(downloads(months), (QList<qint64>{300, 1200}));
    EXPECT_EQ(db.monthSoFar().seconds, 120);
    EXPECT_EQ(db.monthSoFar().counted.download, 1200);
    // The hour of the reset is one hour to its readers.
    EXPECT_EQ(downloads(db.hours(hour).mid(0, 1)), (QList<qint64>{600}));
    EXPECT_EQ(downloads(db.months(1)), (QList<qint64>{1200}));
}

TEST(HistoryDatabase, HoursAreKeptSixtyDaysAndDaysForEver)
{
    QTemporaryDir dir;
    HistoryDatabase db(path(dir));
    ASSERT_NE(db.open(QDate(2025, 1, 1)), HistoryDatabase::Opened::Failed);
    const QDate first(2025, 1, 1);
    for (int i = 0; i < 3; ++i) {
        const QDate day = first.addDays(i * 40);
        HistoryBatch batch;
        batch.sequence = i + 1;
        batch.add(secsAt(day, QTime(12, 0)), day, amount(1, 10 + i), {});
        ASSERT_TRUE(db.apply(batch));
    }
    // The newest hour is on day 80: day 0 is gone, day 40 (within 60 days) stays.
    EXPECT_EQ(downloads(db.hours(0)), (QList<qint64>{11, 12}));
    EXPECT_EQ(downloads(db.days(first)), (QList<qint64>{10, 11, 12}));
}

TEST(HistoryDatabase, ADamagedOrForeignFileIsPutAsideAndANewOneStarted)
{
    const auto foreignDatabase = [](const QString& file) {
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            other.setDatabaseName(file);
            ASSERT_TRUE(other.open());
            QSqlQuery query(other);
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE contas (nome TEXT)")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    };
    const auto halfOfOurs = [](const QString& file) {
        {
            HistoryDatabase ours(file);
            ASSERT_NE(ours.open(QDate(2025, 1, 1)), HistoryDatabase::Opened::Failed);
            HistoryBatch batch;
            batch.sequence = 1;
            for (int h = 0; h < 500; ++h) {
                batch.add(secsAt(QDate(2025, 1, 1), QTime(0, 0)) + h * 3600, QDate(2025, 1, 1).addDays(h / 24),
                          amount(h, h), {});
            }
            ASSERT_TRUE(ours.apply(batch));
        }
        QFile f(file);
        ASSERT_TRUE(f.resize(f.size() / 2));
    };
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"garbage", [](const QString& file) { storetest::writeBytes(file, QByteArray(5000, 'x')); }},
        {"another program's database", foreignDatabase},
        {"ours, cut in half", halfOfOurs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.make(path(dir));
        const QByteArray before = storetest::readBytes(path(dir));
        {
            HistoryDatabase db(path(dir));
            ASSERT_EQ(db.open(QDate(2025, 6, 7)), HistoryDatabase::Opened::Replaced);
            EXPECT_EQ(db.asidePath(), path(dir) + QStringLiteral(".damaged-2025-06-07"));
            EXPECT_EQ(storetest::readBytes(db.asidePath()), before);
            HistoryBatch batch;
            batch.sequence = 1;
            batch.add(secsAt(QDate(2025, 6, 7), QTime(9, 0)), QDate(2025, 6, 7), amount(5, 50), {});
            ASSERT_TRUE(db.apply(batch));
        }
        HistoryDatabase again(path(dir));
        EXPECT_EQ(again.open(QDate(2025, 6, 8)), HistoryDatabase::Opened::Existing);
        EXPECT_EQ(downloads(again.days(QDate(2025, 6, 7))), (QList<qint64>{50}));
    }
}

TEST(HistoryDatabase, TheTerminalReadsWhileTheMeterHoldsItOpen)
{
    QTemporaryDir dir;
    HistoryDatabase writer(path(dir));
    ASSERT_NE(writer.open(QDate(2025, 3, 1)), HistoryDatabase::Opened::Failed);
    HistoryBatch batch = firstOfMarch(1);
    ASSERT_TRUE(writer.apply(batch));

    HistoryDatabase reader(path(dir));
    ASSERT_TRUE(reader.openReadOnly()) << reader.error().toStdString();
    EXPECT_EQ(downloads(reader.days(QDate(2025, 3, 1))), (QList<qint64>{50}));
    // A write while the reader is open goes through, and the reader sees it.
    batch.sequence = 2;
    ASSERT_TRUE(writer.apply(batch));
    EXPECT_EQ(downloads(reader.days(QDate(2025, 3, 1))), (QList<qint64>{100}));

    HistoryDatabase none(dir.filePath(QStringLiteral("nada.db")));
    EXPECT_FALSE(none.openReadOnly());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nada.db"))));
}

TEST(History, ANewHistoryIsBuiltFromTheLogWithEachConnectionSpreadOverItsHours)
{
    QTemporaryDir dir;
    store::History history(path(dir), kLisbon);
    ASSERT_EQ(history.open(QDate(2025, 4, 1)), HistoryDatabase::Opened::Created);
    ASSERT_TRUE(history.rebuildDue());
    const store::ConnectionLog log(QStringLiteral(TARNIVELO_TEST_DATA "/registo_historico.dat"));

    // A connection still open: 100 s so far, from 10:00 to 10:01:40 on 1 April.
    CurrentConnection open;
    open.connected = true;
    open.inicio = rules::Moment::fromDateTime(QDateTime(QDate(2025, 4, 1), QTime(10, 0), kLisbon));
    open.sduracao = 100;
    open.counted.download = 5000;
    const qint64 now = QDateTime(QDate(2025, 4, 1), QTime(10, 1, 40), kLisbon).toMSecsSinceEpoch();
    open.nomlig = QStringLiteral("Casa");
    ASSERT_TRUE(history.rebuild(log, open, now, 0, 0));
    EXPECT_FALSE(history.rebuildDue());

    const HistoryDatabase& db = history.database();
    // 23:30 to 00:30: half in each day.
    EXPECT_EQ(downloads(db.days(QDate(2025, 3, 1)).mid(0, 2)), (QList<qint64>{1800, 1800}));
    // 00:30 WET for three hours on the day the clocks go forward ends at 04:30 WEST.
    const QList<HistoryRow> spring = db.hours(secsAt(QDate(2025, 3, 30), QTime(0, 0))).mid(0, 4);
    EXPECT_EQ(starts(spring),
              (QStringList{"2025-03-30T00:00", "2025-03-30T02:00", "2025-03-30T03:00", "2025-03-30T04:00"}));
    EXPECT_EQ(downloads(spring), (QList<qint64>{1800, 3600, 3600, 1800}));

    // The totals line closed the first month; the second holds the other two connections and the open one.
    const QList<HistoryRow> months = db.months(24);
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].amount.seconds, 3600);
    EXPECT_DOUBLE_EQ(months[0].amount.cost, 1.20);
    EXPECT_EQ(months[1].amount.seconds, 600 + 10800 + 100);
    EXPECT_DOUBLE_EQ(months[1].amount.cost, 1234.50 + 0.30);
    EXPECT_EQ(months[1].amount.counted.downnac, 300);
    EXPECT_EQ(months[1].amount.counted.download, 600 + 10800 + 5000);
    for (const HistoryRow& m : months) {
        EXPECT_TRUE(m.estimated);
    }
    // Each connection under the name its log line gives it; the open one under its own. The month's busiest
    // first, by all its traffic: the log's lines hold no other figures than the counted ones.
    EXPECT_EQ(names(db.networks()), (QStringList{"ppp0", "eth0", "Casa"}));
}

// A log never reset (no totals line) or reset only long ago: its connections go into the accounting months the
// reset day puts them in, and the month in progress holds what its totals hold, not the log's older months.
TEST(History, ALogBuiltWithoutItsResetsFollowsTheResetDay)
{
    // The reset day is the 20th and today is 22 December 2026: the month in progress began on 20 December.
    const quint16 resetDay = 20;
    const quint16 december2026 = 2026 * 12 + 12;
    const qint64 now = QDateTime(QDate(2026, 12, 22), QTime(12, 0), kLisbon).toMSecsSinceEpoch();
    const auto line = [](const char* day, qint64 down) {
        return QStringLiteral("%1;10:00:00;00:10:00;0.10;Normal;eth0;%2;0;0;0;0;0;\r\n").arg(day).arg(down);
    };
    const QString totals = QStringLiteral("#totais;00:10:00;0.10;1;0;0;0;0;0\r\n");
    const struct {
        const char* name;
        QString log;
        QList<qint64> months; // downloads of each month of the history, oldest first
        qint64 monthSoFar;    // the month in progress: the totals' download
    } cases[] = {
        {"two earlier months and none in the current one",
         line("05-11-2026", 1) + line("25-11-2026", 10) + line("10-12-2026", 100),
         {1, 110},
         0},
        {"connections in the current month too",
         line("05-11-2026", 1) + line("19-12-2026", 10) + line("20-12-2026", 100) + line("21-12-2026", 1000),
         {1, 10, 1100},
         1100},
        {"a totals line long ago",
         line("05-10-2026", 1) + totals + line("05-11-2026", 10) + line("21-12-2026", 100),
         {1, 10, 100},
         100},
        {"a reset put off keeps its month", line("21-11-2026", 1) + line("25-11-2026", 10) + totals, {11}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("registo.dat"));
        storetest::writeBytes(logPath, c.log.toLatin1());
        store::History history(path(dir), kLisbon);
        ASSERT_EQ(history.open(QDate(2026, 12, 22)), HistoryDatabase::Opened::Created);
        ASSERT_TRUE(history.rebuild(store::ConnectionLog(logPath), CurrentConnection{}, now, resetDay, december2026));
        QList<qint64> months;
        for (const HistoryRow& m : history.database().months(24)) {
            if (!m.amount.isZero()) {
                months << m.amount.counted.download;
            }
        }
        EXPECT_EQ(months, c.months);
        EXPECT_EQ(history.database().monthSoFar().counted.download, c.monthSoFar);
    }
}

// Built a few rows at a time, the history of a long log is the one built from all of it at once, row for row.
TEST(History, ALogBuiltInPiecesGivesTheRowsOfItBuiltWhole)
{
    // Every 20 minutes from 1 February 2025 for 100 days, each connection up to three hours long, so that pieces
    // end inside hours that later pieces add to; a reset on 1 March, after which the reset day (the 10th) splits
    // the months. Today is 12 June 2025.
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("registo.dat"));
    QByteArray content;
    const QDateTime first(QDate(2025, 2, 1), QTime(0, 5), kLisbon);
    for (int i = 0; i < 7200; ++i) {
        const QDateTime start = first.addSecs(i * 1200LL);
        if (i == 2016) {
            content += "#totais;01:00:00;5.20;3600;7200;0;0;0;0\r\n";
        }
        content += QStringLiteral("%1;%2;0%3:%4:00;%5.25;Normal;eth0;%6;%7;%8;0;0;0;\r\n")
                       .arg(start.toString(QStringLiteral("dd-MM-yyyy")), start.toString(QStringLiteral("hh:mm:ss")))
                       .arg(i % 3)
                       .arg(i * 7 % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 11)
                       .arg(1000 + i)
                       .arg(7 * i % 1000)
                       .arg(i % 5)
                       .toLatin1();
    }
    storetest::writeBytes(logPath, content);
    const store::ConnectionLog log(logPath);
    std::size_t pieces = 0;
    ASSERT_TRUE(log.ReadInPieces(1, [&](const std::vector<store::LogRow>&) {
        ++pieces;
        return true;
    }));
    ASSERT_GE(pieces, 5);

    CurrentConnection open;
    open.connected = true;
    open.sduracao = 5000;
    open.counted.download = 5000;
    const qint64 now = QDateTime(QDate(2025, 6, 12), QTime(10, 0), kLisbon).toMSecsSinceEpoch();
    const quint16 june2025 = 2025 * 12 + 6;
    const auto build = [&](std::size_t pieceRows, const QString& name) {
        auto history = std::make_unique<store::History>(dir.filePath(name), kLisbon);
        EXPECT_EQ(history->open(QDate(2025, 6, 12)), HistoryDatabase::Opened::Created);
        EXPECT_TRUE(history->rebuild(log, open, now, 10, june2025, pieceRows));
        return history;
    };
    const auto whole = build(100000, QStringLiteral("whole.db"));
    const auto pieced = build(1, QStringLiteral("pieced.db"));

    const HistoryDatabase& a = whole->database();
    const HistoryDatabase& b = pieced->database();
    const auto expectSameRows = [](const QList<HistoryRow>& x, const QList<HistoryRow>& y) {
        ASSERT_EQ(x.size(), y.size());
        for (qsizetype i = 0; i < x.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(x[i].start, y[i].start);
            EXPECT_EQ(x[i].estimated, y[i].estimated);
            EXPECT_EQ(x[i].amount.seconds, y[i].amount.seconds);
            EXPECT_EQ(x[i].amount.counted, y[i].amount.counted);
            EXPECT_EQ(x[i].amount.all, y[i].amount.all);
            // The costs of the hours are shares of each connection's, added up in another order.
            EXPECT_NEAR(x[i].amount.cost, y[i].amount.cost, 1e-6);
        }
    };
    const QList<HistoryRow> hours = a.hours(0);
    // About 29 days of hours: from 60 days before the open connection's to the log's end on 12 May.
    EXPECT_GT(hours.size(), 600);
    expectSameRows(hours, b.hours(0));
    expectSameRows(a.days(QDate(2025, 1, 1)), b.days(QDate(2025, 1, 1)));
    // February to the reset; then, by the reset day, 1-9 March, to 9 April, to 9 May, 10-12 May, and the month
    // in progress with the open connection.
    const QList<HistoryRow> months = a.months(24);
    EXPECT_EQ(months.size(), 6);
    expectSameRows(months, b.months(24));
    EXPECT_EQ(a.monthSoFar(), b.monthSoFar());
    EXPECT_EQ(a.month(), b.month());
    EXPECT_EQ(whole->sequence(), pieced->sequence());
}

namespace {

// One run of the program over a data folder, the history beside the totals, rebuilt from the files as after a
// crash.
struct HistoryRun {
    rules::Settings settings;
    rules::MonthTotals totals;
    rules::Calendar calendar{settings, totals};
    store::SettingsFile file;
    store::ConnectionLog log;
    store::History history;
    store::Ledger ledger{file, log, settings, totals, calendar};
    CurrentConnection conn;
    UsageAmount inHistory; // the connection's figures the history has been given
    qint64 wallMs = QDateTime(QDate(2025, 3, 10), QTime(10, 58, 30), kLisbon).toMSecsSinceEpoch();

    explicit HistoryRun(const QTemporaryDir& dir)
        : file(dir.path(), store::SecretBox(dir.filePath(QStringLiteral("key/secret.key"))), 300000),
          log(dir.filePath(QStringLiteral("registo.dat"))), history(path(dir), kLisbon)
    {
        file.Load(settings, totals, calendar, QDate(2025, 3, 10));
        ledger.setHistory(&history);
        history.open(QDate(2025, 3, 10));
        if (history.rebuildDue()) {
            EXPECT_TRUE(history.rebuild(log, CurrentConnection{}, wallMs, settings.top.diareset, totals.mur));
        }
    }

    // One second of the open connection, as the monitor's tick counts it, with the backup at each whole minute.
    void tick()
    {
        conn.sduracao += 1;
        conn.custol += 0.013;
        conn.counted.download += 1000 + conn.sduracao;
        conn.c.download += 1500 + conn.sduracao;
        conn.c.upint += 3;
        const qint64 before = wallMs;
        wallMs += 1000;
        const UsageAmount now = UsageAmount::Of(conn);
        history.add(before, wallMs, now - inHistory, conn.nomlig);
        inHistory = now;
        // As the monitor's tick works it out.
        totals.custotraf = rules::TrafficCost(settings.top, rules::MonthSoFarOf(totals, conn).tot);
        if (conn.sduracao % 60 == 0) {
            (void)ledger.WriteBackup(conn);
        }
    }

    void start(const QString& network = QStringLiteral("eth0"))
    {
        conn = CurrentConnection{};
        conn.connected = true;
        conn.inicio = rules::Moment::fromDateTime(QDateTime::fromMSecsSinceEpoch(wallMs, kLisbon));
        conn.nomlig = network;
        inHistory = UsageAmount::Of(conn);
    }

    // A connection that starts now and runs `seconds`.
    void connection(int seconds, const QString& network = QStringLiteral("eth0"))
    {
        start(network);
        for (int i = 0; i < seconds; ++i) {
            tick();
        }
    }

    UsageAmount monthTotals() const { return {totals.totdur, totals.totcusto, totals.tot, totals.totc}; }
};

void expectSameFigures(const UsageAmount& history, const UsageAmount& totals)
{
    EXPECT_EQ(history.seconds, totals.seconds);
    EXPECT_NEAR(history.cost, totals.cost, 1e-9);
    EXPECT_EQ(history.counted, totals.counted);
    EXPECT_EQ(history.all, totals.all);
}

} // namespace

// A crash at any point of the minute backup or of the end of a connection: after the next start the days of the
// month add up to the month totals, to the byte and the second, and nothing is counted twice.
TEST(History, AfterACrashAnywhereTheDaysOfTheMonthAddUpToTheTotals)
{
    const struct {
        const char* name;
        int seconds;                         // of the connection before the crash
        bool endConnection;                  // the crash comes while the connection is being closed
        std::optional<store::LedgerStep> at; // where; none: killed between two writes
        qint64 countedSeconds;               // what the totals hold after the next start
    } cases[] = {
        {"killed between two backups", 150, false, std::nullopt, 120},
        {"in a backup, before the history's database took it", 120, false, store::LedgerStep::HistoryStaged, 120},
        {"closing, before the history's database took it", 150, true, store::LedgerStep::HistoryStaged, 150},
        {"closing, before the log line", 150, true, store::LedgerStep::TotalsSaved, 150},
        {"closing, after the log line", 150, true, store::LedgerStep::LineAppended, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        {
            HistoryRun run(dir);
            run.start();
            for (int i = 1; i < c.seconds; ++i) {
                run.tick();
            }
            // The last second is where the crash is armed.
            if (c.at && !c.endConnection) {
                run.ledger.setStepHook([&](store::LedgerStep s) {
                    if (s == *c.at) {
                        throw std::runtime_error("crash");
                    }
                });
            }
            EXPECT_ANY_THROW({
                run.tick();
                if (c.endConnection) {
                    run.ledger.setStepHook([&](store::LedgerStep s) {
                        if (s == *c.at) {
                            throw std::runtime_error("crash");
                        }
                    });
                    (void)run.ledger.EndConnection(run.conn);
                }
                if (!c.at) {
                    throw std::runtime_error("killed");
                }
            });
        }
        HistoryRun next(dir);
        ASSERT_TRUE(next.ledger.RecoverBackup(next.conn));
        EXPECT_EQ(next.totals.totdur, c.countedSeconds);
        expectSameFigures(next.history.database().monthSoFar(), next.monthTotals());
        // The minute that crossed 11:00 is split between the two hours.
        const QList<HistoryRow> hours = next.history.database().hours(0);
        ASSERT_EQ(hours.size(), 2);
        EXPECT_EQ(hours[0].amount.seconds, 90);
        // A second start finds nothing more to add.
        HistoryRun third(dir);
        ASSERT_TRUE(third.ledger.RecoverBackup(third.conn));
        expectSameFigures(third.history.database().monthSoFar(), third.monthTotals());
    }
}

TEST(History, AResetClosesTheMonthInTheHistoryAsInTheTotals)
{
    QTemporaryDir dir;
    HistoryRun run(dir);
    run.connection(90);
    ASSERT_TRUE(run.ledger.ResetTotals(run.conn, QDate(2025, 3, 10)));
    run.connection(70);
    ASSERT_TRUE(run.ledger.EndConnection(run.conn));

    const store::HistoryDatabase& db = run.history.database();
    expectSameFigures(db.monthSoFar(), run.monthTotals());
    EXPECT_EQ(run.totals.totdur, 70);
    const QList<HistoryRow> months = db.months(24);
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].amount.seconds, 90);
    EXPECT_EQ(months[1].amount.seconds, 70);
}

// Each accounting month is known by the day the reset that opened it happened, not by its first day with usage:
// with a reset day of 20, or a reset made by hand mid-month, two months would otherwise share a calendar month.
TEST(History, EachMonthStartsOnTheDayOfItsReset)
{
    const struct {
        const char* name;
        int diareset;
        QDate reset;     // the month before opens with this reset
        QDate firstUse;  // its first usage
        QDate nextReset; // the reset that opens the month in progress
        QDate nextUse;
        QStringList starts;
    } cases[] = {
        {"reset day 20",
         20,
         QDate(2026, 10, 20),
         QDate(2026, 11, 2),
         QDate(2026, 11, 20),
         QDate(2026, 11, 25),
         {"2026-10-20", "2026-11-20"}},
        {"reset by hand mid-month",
         1,
         QDate(2026, 11, 1),
         QDate(2026, 11, 3),
         QDate(2026, 11, 15),
         QDate(2026, 11, 16),
         {"2026-11-01", "2026-11-15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        HistoryRun run(dir);
        run.settings.top.diareset = static_cast<quint16>(c.diareset);
        ASSERT_TRUE(run.ledger.ResetTotals(run.conn, c.reset));
        for (const QDate& day : {c.firstUse, c.nextUse}) {
            if (day == c.nextUse) {
                ASSERT_TRUE(run.ledger.ResetTotals(run.conn, c.nextReset));
            }
            run.wallMs = QDateTime(day, QTime(10, 0), kLisbon).toMSecsSinceEpoch();
            run.connection(60);
        }
        const QList<HistoryRow> months = run.history.database().months(2);
        EXPECT_EQ(starts(months), c.starts);
        EXPECT_EQ(downloads(months).size(), 2);
    }
}

// With traffic included and charged by blocks beyond it, a month in the history costs what its totals line in
// the log says: its time cost and its traffic cost. Its days keep the time cost alone.
TEST(History, AMonthsCostIsUnderBothTariffsAsItsTotalsLineHasIt)
{
    QTemporaryDir dir;
    HistoryRun run(dir);
    run.settings.top.trafinctot = 100000;
    run.settings.top.trafbloco = 50000;
    run.settings.top.trafadtot = 0.50;
    // 150 seconds at 0.013 each, 161 325 bytes counted: two blocks beyond what is included.
    run.connection(150);
    ASSERT_TRUE(run.ledger.ResetTotals(run.conn, QDate(2025, 3, 10)));
    // 61 830 bytes, within what is included.
    run.connection(60);

    const store::HistoryDatabase& db = run.history.database();
    const QList<HistoryRow> months = db.months(24);
    ASSERT_EQ(months.size(), 2);
    EXPECT_NEAR(months[0].amount.cost, 150 * 0.013 + 2 * 0.50, 1e-9);
    EXPECT_NEAR(months[1].amount.cost, 60 * 0.013, 1e-9);
    const std::vector<store::LogRow> log = run.log.Read();
    ASSERT_FALSE(log.empty());
    ASSERT_TRUE(log.back().totals);
    EXPECT_EQ(rules::FormatMoney(months[0].amount.cost), log.back().cost());
    double days = 0.0;
    for (const HistoryRow& day : db.days(QDate(2025, 3, 1))) {
        days += day.amount.cost;
    }
    EXPECT_NEAR(days, (150 + 60) * 0.013, 1e-9);
}

TEST(HistoryDatabase, AHistoryLockedByAnotherProgramIsNotTakenForDamaged)
{
    QTemporaryDir dir;
    {
        HistoryDatabase db(path(dir));
        ASSERT_EQ(db.open(QDate(2025, 3, 1)), HistoryDatabase::Opened::Created);
        ASSERT_TRUE(db.apply(firstOfMarch(1)));
    }
    HistoryDatabase db(path(dir));
    {
        testsupport::SqliteLock lock(path(dir), testsupport::SqliteLock::Kind::WholeFile);
        EXPECT_EQ(db.open(QDate(2025, 3, 2)), HistoryDatabase::Opened::Failed);
        EXPECT_EQ(db.errorNumber(), EBUSY);
    }
    EXPECT_FALSE(QFile::exists(path(dir) + QStringLiteral(".damaged-2025-03-02")));
    // Once the lock is gone the same object opens it, with what it held.
    ASSERT_EQ(db.open(QDate(2025, 3, 2)), HistoryDatabase::Opened::Existing);
    EXPECT_EQ(db.sequence(), 1);
    EXPECT_EQ(downloads(db.days(QDate(2025, 3, 1))), (QList<qint64>{50}));
}

// The database cannot be opened at the start of a run that follows a crash in the middle of a backup (a batch
// in the settings file that the database may or may not hold). What the run measures waits; when the database
// opens, in the same run or in the next one after another crash, the days still add up to the totals.
TEST(History, UsageMeasuredWhileTheDatabaseCannotBeOpenedIsKeptForIt)
{
    for (const bool crashFirst : {false, true}) {
        SCOPED_TRACE(crashFirst ? "the run crashes before the database opens" : "the database opens in the run");
        QTemporaryDir dir;
        {
            HistoryRun run(dir);
            run.start();
            for (int i = 1; i < 120; ++i) {
                run.tick();
            }
            run.ledger.setStepHook([](store::LedgerStep s) {
                if (s == store::LedgerStep::HistoryStaged) {
                    throw std::runtime_error("crash");
                }
            });
            EXPECT_ANY_THROW(run.tick());
        }
        testsupport::SqliteLock lock(path(dir), testsupport::SqliteLock::Kind::WholeFile);
        std::optional<HistoryRun> run;
        run.emplace(dir);
        ASSERT_FALSE(run->history.isOpen());
        // The crash backup is closed into the totals; the history's part of it waits.
        EXPECT_TRUE(run->ledger.RecoverBackup(run->conn));
        run->start();
        for (int i = 0; i < 150; ++i) {
            run->tick();
        }
        if (crashFirst) {
            run.reset();
            lock.release();
            run.emplace(dir);
            ASSERT_TRUE(run->history.isOpen());
            ASSERT_TRUE(run->ledger.RecoverBackup(run->conn));
        } else {
            lock.release();
            ASSERT_EQ(run->history.open(QDate(2025, 3, 10)), HistoryDatabase::Opened::Existing);
            ASSERT_TRUE(run->history.recover(run->file.ini()));
            ASSERT_TRUE(run->ledger.EndConnection(run->conn));
            EXPECT_EQ(run->totals.totdur, 120 + 150);
        }
        expectSameFigures(run->history.database().monthSoFar(), run->monthTotals());
        // A later start finds nothing more to add.
        run.reset();
        HistoryRun next(dir);
        ASSERT_TRUE(next.ledger.RecoverBackup(next.conn));
        expectSameFigures(next.history.database().monthSoFar(), next.monthTotals());
        EXPECT_GT(next.totals.totdur, 120);
    }
}

// Each network has its own rows, and all of them together are what the history showed before it knew networks.
TEST(HistoryDatabase, EachNetworkHasItsOwnRowsAndTheNetworksAddUpToTheWhole)
{
    QTemporaryDir dir;
    HistoryDatabase db(path(dir));
    ASSERT_EQ(db.open(QDate(2025, 3, 1)), HistoryDatabase::Opened::Created);
    const QDate first(2025, 3, 1);
    const QDate twelfth(2025, 3, 12);
    const qint64 nine = secsAt(first, QTime(9, 0));
    const qint64 ten = secsAt(first, QTime(10, 0));
    const qint64 eight = secsAt(twelfth, QTime(8, 0));
    HistoryBatch batch;
    batch.sequence = 1;
    batch.add(nine, first, amount(60, 100, 0.5), QStringLiteral("Casa"));
    batch.add(nine, first, amount(30, 300, 0.25), QStringLiteral("Telemóvel"));
    batch.add(ten, first, amount(10, 50), QStringLiteral("Casa"));
    batch.add(ten, first, amount(5, 1000), QStringLiteral("Escritório"));
    batch.trafficCosts[0] = 2.0;
    batch.close(QDate(2025, 3, 10));
    batch.add(eight, twelfth, amount(20, 10), QStringLiteral("Telemóvel"));
    batch.add(eight, twelfth, amount(20, 5), QString());
    ASSERT_TRUE(db.apply(batch));

    EXPECT_EQ(downloads(db.hours(nine)), (QList<qint64>{400, 1050, 15}));
    EXPECT_EQ(downloads(db.hours(nine, NetworkScope::One(QStringLiteral("Casa")))), (QList<qint64>{100, 50}));
    EXPECT_EQ(downloads(db.days(first, NetworkScope::One(QString()))), (QList<qint64>{5}));
    EXPECT_TRUE(db.days(first, NetworkScope::One(QStringLiteral("Vizinho"))).isEmpty());
    EXPECT_EQ(networkRows(db.days(first, NetworkScope::Each())),
              (QStringList{"2025-03-01 Casa=150", "2025-03-01 Escritório=1000", "2025-03-01 Telemóvel=300",
                           "2025-03-12 =5", "2025-03-12 Telemóvel=10"}));

    // The whole month costs its time and its traffic; a network's share of it, its time alone.
    const QList<HistoryRow> months = db.months(24);
    EXPECT_EQ(downloads(months), (QList<qint64>{1450, 15}));
    ASSERT_EQ(months.size(), 2);
    EXPECT_DOUBLE_EQ(months[0].amount.cost, 0.75 + 2.0);
    const QList<HistoryRow> casa = db.months(24, NetworkScope::One(QStringLiteral("Casa")));
    ASSERT_EQ(casa.size(), 1);
    EXPECT_DOUBLE_EQ(casa[0].amount.cost, 0.5);
    // Every network's row of a month is labelled as the month is.
    EXPECT_EQ(networkRows(db.months(24, NetworkScope::Each())),
              (QStringList{"2025-03-01 Casa=150", "2025-03-01 Escritório=1000", "2025-03-01 Telemóvel=300",
                           "2025-03-10 =5", "2025-03-10 Telemóvel=10"}));

    // The month in progress's busiest first; networks not used in it after, by all their traffic.
    const QList<NetworkUsage> networks = db.networks();
    EXPECT_EQ(names(networks), (QStringList{"Telemóvel", "", "Escritório", "Casa"}));
    ASSERT_EQ(networks.size(), 4);
    EXPECT_EQ(networks[0].month.counted.download, 10);
    EXPECT_EQ(networks[0].month.seconds, 20);
    EXPECT_TRUE(networks[3].month.isZero());
    EXPECT_EQ(store::NetworkName(networks[1].network), QStringLiteral("(sem nome)"));
    EXPECT_EQ(store::NetworkOfName(QStringLiteral("(sem nome)")), QString());
}

// tests/data/historico-v1.db was made by the version before networks: two accounting months, the first built from a
// log, the second measured, one day of it partly not counted, with their traffic costs and the day of the reset
// between them.
TEST(HistoryDatabase, AHistoryOfTheVersionBeforeIsChangedInPlaceKeepingEveryFigure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVELO_TEST_DATA "/historico-v1.db"), path(dir)));
    QFile::setPermissions(path(dir), QFile::ReadOwner | QFile::WriteOwner);
    {
        // The terminal leaves it to the meter.
        HistoryDatabase reader(path(dir));
        EXPECT_FALSE(reader.openReadOnly());
        EXPECT_TRUE(reader.olderVersion());
    }
    HistoryDatabase db(path(dir));
    ASSERT_EQ(db.open(QDate(2026, 11, 3)), HistoryDatabase::Opened::Existing);
    EXPECT_EQ(db.sequence(), 2);
    EXPECT_EQ(db.month(), 1);
    const QList<HistoryRow> months = db.months(24);
    EXPECT_EQ(starts(months), (QStringList{"2026-10-25", "2026-11-01"}));
    EXPECT_EQ(downloads(months), (QList<qint64>{3'500'000, 4'700'000}));
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[1].amount.all.download, 4'900'000);
    EXPECT_EQ(months[1].amount.counted.upload, 580'000);
    EXPECT_EQ(months[1].amount.seconds, 3000);
    EXPECT_NEAR(months[0].amount.cost, 0.75 + 1.5, 1e-9);
    EXPECT_NEAR(months[1].amount.cost, 0.5 + 2.0, 1e-9);
    EXPECT_TRUE(months[0].estimated);
    EXPECT_FALSE(months[1].estimated);
    EXPECT_EQ(starts(db.hours(0)),
              (QStringList{"2026-10-25T22:00", "2026-10-26T09:00", "2026-11-02T10:00", "2026-11-03T08:00"}));
    const QList<NetworkUsage> networks = db.networks();
    EXPECT_EQ(names(networks), (QStringList{""}));
    ASSERT_EQ(networks.size(), 1);
    EXPECT_EQ(networks[0].month.counted.download, 4'700'000);

    // The meter goes on writing beside the rows of no name.
    HistoryBatch next;
    next.sequence = 3;
    next.add(secsAt(QDate(2026, 11, 3), QTime(8, 0)), QDate(2026, 11, 3), amount(60, 1000), QStringLiteral("Casa"));
    ASSERT_TRUE(db.apply(next));
    EXPECT_EQ(networkRows(db.days(QDate(2026, 11, 3), NetworkScope::Each())),
              (QStringList{"2026-11-03 =700000", "2026-11-03 Casa=1000"}));
    EXPECT_EQ(db.monthSoFar().counted.download, 4'701'000);
    HistoryDatabase reader(path(dir));
    EXPECT_TRUE(reader.openReadOnly()) << reader.error().toStdString();
}

// The change is one transaction: a history another program holds locked stays as the version before left it and is
// changed at a later opening; one that had no rows yet is changed as well.
TEST(HistoryDatabase, AHistoryOfTheVersionBeforeIsChangedWholeOrNotAtAll)
{
    const auto version = [](const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
        db.setDatabaseName(file);
        int value = -1;
        if (db.open()) {
            QSqlQuery query(db);
            value = query.exec(QStringLiteral("PRAGMA user_version")) && query.next() ? query.value(0).toInt() : -1;
        }
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("version"));
        return value;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVELO_TEST_DATA "/historico-v1.db"), path(dir)));
    QFile::setPermissions(path(dir), QFile::ReadOwner | QFile::WriteOwner);
    {
        testsupport::SqliteLock other(path(dir), testsupport::SqliteLock::Kind::Writes);
        HistoryDatabase db(path(dir));
        EXPECT_EQ(db.open(QDate(2026, 11, 3)), HistoryDatabase::Opened::Failed);
    }
    EXPECT_EQ(version(path(dir)), 1);
    {
        HistoryDatabase db(path(dir));
        ASSERT_EQ(db.open(QDate(2026, 11, 3)), HistoryDatabase::Opened::Existing);
        EXPECT_EQ(downloads(db.months(24)), (QList<qint64>{3'500'000, 4'700'000}));
    }
    EXPECT_EQ(version(path(dir)), 3);

    // No rows yet: the version before's file as its first opening left it.
    QTemporaryDir emptyDir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVELO_TEST_DATA "/historico-v1.db"), path(emptyDir)));
    QFile::setPermissions(path(emptyDir), QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("emptying"));
        db.setDatabaseName(path(emptyDir));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const char* sql : {"DELETE FROM horas", "DELETE FROM dias",
                                "DELETE FROM estado WHERE chave NOT IN "
                                "('sequencia', 'mes')",
                                "UPDATE estado SET valor = 0"}) {
            EXPECT_TRUE(query.exec(QString::fromLatin1(sql)));
        }
        query = QSqlQuery();
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("emptying"));
    }
    HistoryDatabase empty(path(emptyDir));
    ASSERT_EQ(empty.open(QDate(2026, 11, 3)), HistoryDatabase::Opened::Existing);
    EXPECT_TRUE(empty.months(24).isEmpty());
    EXPECT_TRUE(empty.networks().isEmpty());
    ASSERT_TRUE(empty.apply(firstOfMarch(1)));
    EXPECT_EQ(downloads(empty.days(QDate(2025, 3, 1))), (QList<qint64>{50}));
    EXPECT_EQ(version(path(emptyDir)), 3);
}

// What a crash leaves in the settings file carries each network's whole name: the log keeps Windows-1252, the
// history "Café ☕" as it is, and a ";" in a name does not cut its entry.
TEST(History, ANetworksWholeNameComesThroughACrash)
{
    const QString cafe = QStringLiteral("Café ☕; 5G");
    QTemporaryDir dir;
    {
        HistoryRun run(dir);
        run.connection(30, QStringLiteral("Casa"));
        ASSERT_TRUE(run.ledger.EndConnection(run.conn));
        run.start(cafe);
        for (int i = 1; i < 120; ++i) {
            run.tick();
        }
        run.ledger.setStepHook([](store::LedgerStep s) {
            if (s == store::LedgerStep::HistoryStaged) {
                throw std::runtime_error("crash");
            }
        });
        // The backup of the second minute reaches the settings file, not the database.
        EXPECT_ANY_THROW(run.tick());
    }
    HistoryRun next(dir);
    ASSERT_TRUE(next.ledger.RecoverBackup(next.conn));
    const QList<NetworkUsage> networks = next.history.database().networks();
    EXPECT_EQ(names(networks), (QStringList{cafe, "Casa"}));
    ASSERT_EQ(networks.size(), 2);
    EXPECT_EQ(networks[0].month.seconds, 120);
    UsageAmount sum = networks[0].month;
    sum += networks[1].month;
    expectSameFigures(sum, next.monthTotals());
}

namespace {

UsageAmount bytes(qint64 down, qint64 up, qint64 countedDown = -1, qint64 countedUp = -1)
{
    UsageAmount a;
    a.all.download = down;
    a.all.upload = up;
    a.counted.download = countedDown < 0 ? down : countedDown;
    a.counted.upload = countedUp < 0 ? up : countedUp;
    return a;
}

// "name all-down/all-up counted-down/counted-up" per item, the rest last.
std::vector<std::string> applicationFigures(const QList<store::ApplicationUsage>& list)
{
    std::vector<std::string> out;
    for (const store::ApplicationUsage& usage : list) {
        out.push_back(QStringLiteral("%1 %2/%3 %4/%5")
                          .arg(store::ApplicationName(usage))
                          .arg(usage.all.download)
                          .arg(usage.all.upload)
                          .arg(usage.counted.download)
                          .arg(usage.counted.upload)
                          .toStdString());
    }
    return out;
}

} // namespace

// Each application's bytes as the history keeps them, the busiest first, and the rest: what the link carried that
// no application is known to have used, in each direction, never below nothing where the applications were given
// more than the link.
TEST(HistoryDatabase, ApplicationsAddUpWithTheRestToTheLinksBytes)
{
    QTemporaryDir dir;
    HistoryDatabase db(path(dir));
    ASSERT_EQ(db.open(QDate(2025, 3, 10)), HistoryDatabase::Opened::Created);
    const QDate day(2025, 3, 10);
    const qint64 nine = secsAt(day, QTime(9, 0));
    const qint64 ten = secsAt(day, QTime(10, 0));
    const QString casa = QStringLiteral("Casa");
    const QString cafe = QStringLiteral("Café");
    HistoryBatch batch;
    batch.sequence = 1;
    batch.add(nine, day, bytes(6000, 1000, 5000, 1000), casa);
    batch.add(ten, day, bytes(4000, 1000), casa);
    batch.add(ten, day, bytes(5000, 1000), cafe);
    batch.labels.insert(QStringLiteral("firefox"), {QStringLiteral("Firefox"), QStringLiteral("firefox")});
    batch.addApplication(nine, day, bytes(4000, 500, 3000, 500), casa, QStringLiteral("firefox"));
    batch.addApplication(ten, day, bytes(2000, 500), casa, QStringLiteral("firefox"));
    batch.addApplication(ten, day, bytes(1000, 0), cafe, QStringLiteral("firefox"));
    // Given more than the Café network carried: its rest is nothing, not a debt.
    batch.addApplication(ten, day, bytes(5000, 2000), cafe, QStringLiteral("steam"));
    ASSERT_TRUE(db.apply(batch));

    struct Case {
        NetworkScope scope;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"Firefox 7000/1000 6000/1000", "steam 5000/2000 5000/2000", "Outro tráfego 3000/0 3000/0"}},
        {NetworkScope::One(casa), {"Firefox 6000/1000 5000/1000", "Outro tráfego 4000/1000 4000/1000"}},
        {NetworkScope::One(cafe), {"steam 5000/2000 5000/2000", "Firefox 1000/0 1000/0", "Outro tráfego 0/0 0/0"}},
        {NetworkScope::One(QStringLiteral("Outra")), {"Outro tráfego 0/0 0/0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applicationFigures(db.applications(day, day, c.scope)), c.expected) << c.scope.network.toStdString();
        EXPECT_EQ(applicationFigures(db.monthApplications(0, c.scope)), c.expected) << c.scope.network.toStdString();
    }
    EXPECT_EQ(applicationFigures(db.applications(day.addDays(1), day.addDays(30))),
              (std::vector<std::string>{"Outro tráfego 0/0 0/0"}));
    EXPECT_EQ(db.applications(day, day).first().label.icon, QStringLiteral("firefox"));

    // The link's own figures are as they were: the applications' part is beside them, not added to them.
    EXPECT_EQ(downloads(db.days(day)), (QList<qint64>{14000}));
}

// tests/data/historico-v2.db was made by the version before applications: the version-1 file of the test above,
// changed by that version, with a day of the network "Café ☕" added.
TEST(HistoryDatabase, AHistoryOfTheVersionBeforeApplicationsKeepsEveryFigure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVELO_TEST_DATA "/historico-v2.db"), path(dir)));
    QFile::setPermissions(path(dir), QFile::ReadOwner | QFile::WriteOwner);
    {
        HistoryDatabase reader(path(dir));
        EXPECT_FALSE(reader.openReadOnly());
        EXPECT_TRUE(reader.olderVersion());
    }
    HistoryDatabase db(path(dir));
    ASSERT_EQ(db.open(QDate(2026, 11, 3)), HistoryDatabase::Opened::Existing);
    EXPECT_EQ(db.sequence(), 3);
    EXPECT_EQ(downloads(db.months(24)), (QList<qint64>{3'500'000, 4'701'000}));
    EXPECT_EQ(names(db.networks()), (QStringList{"", QStringLiteral("Café ☕")}));
    // Nothing of before is any application's.
    EXPECT_EQ(applicationFigures(db.monthApplications(0)),
              (std::vector<std::string>{"Outro tráfego 4901000/580200 4701000/580200"}));
    EXPECT_EQ(applicationFigures(db.monthApplications(1)),
              (std::vector<std::string>{"Outro tráfego 3500000/500000 3500000/500000"}));
    HistoryDatabase reader(path(dir));
    EXPECT_TRUE(reader.openReadOnly()) << reader.error().toStdString();
}

// The applications' part comes through a crash with the rest of the minute, their labels whole.
TEST(History, ApplicationsComeThroughACrashWithTheirLabels)
{
    const QString editor = QStringLiteral("org.example.Editor;1");
    const store::ApplicationLabel label{QStringLiteral("Editor: ☕, novo"), QStringLiteral("/opt/editor/icon.png")};
    QTemporaryDir dir;
    {
        HistoryRun run(dir);
        run.start(QStringLiteral("Casa"));
        // As the monitor does: the applications' part of the second is in before the minute's backup.
        const auto second = [&] {
            run.history.addApplication(run.wallMs, run.wallMs + 1000, bytes(700, 0, 500, 0), run.conn.nomlig, editor,
                                       label);
            run.tick();
        };
        for (int i = 1; i < 120; ++i) {
            second();
        }
        run.ledger.setStepHook([](store::LedgerStep s) {
            if (s == store::LedgerStep::HistoryStaged) {
                throw std::runtime_error("crash");
            }
        });
        EXPECT_ANY_THROW(second());
    }
    HistoryRun next(dir);
    ASSERT_TRUE(next.ledger.RecoverBackup(next.conn));
    const QList<store::ApplicationUsage> list = next.history.database().monthApplications(0);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].application, editor);
    EXPECT_EQ(list[0].label, label);
    EXPECT_EQ(list[0].all.download, 120 * 700);
    EXPECT_EQ(list[0].counted.download, 120 * 500);
    const UsageAmount month = next.history.database().monthSoFar();
    EXPECT_EQ(list[1].all.download, month.all.download - 120 * 700);
    EXPECT_EQ(list[1].counted.download, month.counted.download - 120 * 500);
}
