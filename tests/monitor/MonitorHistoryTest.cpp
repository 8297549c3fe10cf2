#include "monitor/MonitorFixture.h"

#include "store/HistoryDatabase.h"
#include "support/SqliteLock.h"

#include <optional>
#include <time.h>

using namespace tarnivelo;
using namespace tarnivelo::monitor;
using namespace tarnivelo::monitor::testing;

namespace {

class MonitorHistoryTest : public MonitorTest {
protected:
    // A connection that starts at 10:58:30 with a time tariff, so that seconds, cost and bytes all grow.
    Tfprincipal& connected()
    {
        now = QDateTime(QDate(2024, 3, 13), QTime(10, 58, 30));
        prepare([](rules::Settings& s, rules::MonthTotals&) {
            s.tarifario.ppmn = 0.6;
            s.tarifario.custini = 0.1;
            s.tarifario.tempini = 60;
        });
        table.plug(QStringLiteral("eth0"), 0, 0);
        auto& f = start();
        tick();
        return f;
    }

    // `seconds` ticks, each with some traffic.
    void traffic(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            rx += 1'000 + 7 * i;
            tx += 100 + i;
            table.counters(rx, tx);
            tick();
        }
    }

    // The days of the month in the history against the month totals in the settings file.
    void expectHistoryMatchesTotals()
    {
        store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
        ASSERT_TRUE(db.openReadOnly()) << db.error().toStdString();
        const rules::UsageAmount month = db.monthSoFar();
        const store::IniFile ini = disk();
        const auto total = [&](const char* key) {
            return ini.readInt64(QStringLiteral("geral"), QLatin1String(key), -1);
        };
        EXPECT_EQ(month.seconds, total("totdur"));
        EXPECT_NEAR(month.cost, ini.readFloat(QStringLiteral("geral"), QStringLiteral("totcusto"), -1), 1e-9);
        EXPECT_EQ(month.counted.download, total("totdownload"));
        EXPECT_EQ(month.counted.upload, total("totupload"));
        EXPECT_EQ(month.all.download, total("totcdownload"));
        EXPECT_EQ(month.all.upload, total("totcupload"));
        EXPECT_GT(month.seconds, 0);
    }

    // Every row under the connection's name: the interface's, where no network manager names it.
    void expectAllUnder(const QString& network)
    {
        store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
        ASSERT_TRUE(db.openReadOnly()) << db.error().toStdString();
        const QList<store::NetworkUsage> networks = db.networks();
        ASSERT_EQ(networks.size(), 1);
        EXPECT_EQ(networks[0].network, network);
        EXPECT_EQ(networks[0].month, db.monthSoFar());
    }

    // Connected, with another program taking a write lock on the history before the backup of 10:59:30 and
    // holding it until `history.reset()`; the last tick is 10:59:36.
    void lockedAcrossABackup()
    {
        connected();
        traffic(50);
        history.emplace(folder + QLatin1Char('/') + store::HistoryDatabase::fileName(),
                        testsupport::SqliteLock::Kind::Writes);
        traffic(15);
    }

    quint64 rx = 0;
    quint64 tx = 0;
    std::optional<testsupport::SqliteLock> history; // another program's lock
};

} // namespace

TEST_F(MonitorHistoryTest, AfterACrashInTheMiddleOfAnHourTheDaysAddUpToTheTotals)
{
    connected();
    traffic(150); // 10:58:31 to 11:01:01: the backup of 11:00:30 is the last
    crash();
    start();
    expectHistoryMatchesTotals();
    expectAllUnder(QStringLiteral("eth0"));
    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly());
    const auto hours = db.hours(0);
    ASSERT_EQ(hours.size(), 2);
    EXPECT_EQ(hours[0].start.time(), QTime(10, 0));
    EXPECT_EQ(hours[0].amount.seconds, 89);
    EXPECT_EQ(hours[1].amount.seconds, 31);
    EXPECT_FALSE(hours[0].estimated);
}

TEST_F(MonitorHistoryTest, AHandOverInTheMiddleOfAnHourCountsNothingTwice)
{
    auto& form = connected();
    traffic(100);
    form.tarnivelo_act();
    advance(2);
    start();
    ASSERT_TRUE(this->form->connection().connected);
    traffic(100);
    table.unplug();
    tick();
    expectHistoryMatchesTotals();
    expectAllUnder(QStringLiteral("eth0"));
    EXPECT_EQ(diskInt("totdur"), 202);
}

TEST_F(MonitorHistoryTest, AResetBetweenConnectionsStartsANewMonthInTheHistory)
{
    auto& form = connected();
    traffic(70);
    form.ResetTotals();
    traffic(50);
    table.unplug();
    tick();
    expectHistoryMatchesTotals();
    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly());
    ASSERT_EQ(db.months(24).size(), 2);
}

TEST_F(MonitorHistoryTest, ADamagedHistoryIsPutAsideToldOfAndBuiltAgainFromTheLog)
{
    prepare();
    {
        QFile log(folder + QStringLiteral("/registo.dat"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("12-03-2024;09:00:00;00:30:00;0.50;Normal;eth0;1800;180;0;0;0;0;");
        QFile damaged(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, '\x7f'));
    }
    QStringList told;
    form = std::make_unique<Tfprincipal>(seams());
    QObject::connect(form.get(), &Tfprincipal::historyReplaced, [&](const QString& text) { told << text; });
    form->FormCreate();

    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("O histórico \"historico.db\" estava danificado e foi guardado como "
                                      "\"historico.db.damaged-2024-03-13\". Foi criado um novo histórico a partir do "
                                      "registo de ligações."));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/historico.db.damaged-2024-03-13")));
    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly());
    const auto days = db.days(QDate(2024, 3, 12));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].amount.counted.download, 1800);
    EXPECT_TRUE(days[0].estimated);
    EXPECT_TRUE(owedErrors.empty()); // the form shows nothing itself

    // The next start finds a sound history and says nothing.
    form.reset();
    told.clear();
    form = std::make_unique<Tfprincipal>(seams());
    QObject::connect(form.get(), &Tfprincipal::historyReplaced, [&](const QString& text) { told << text; });
    form->FormCreate();
    EXPECT_TRUE(told.isEmpty());
}

// A first start over a log without totals lines, its connections all before the month in progress (the reset day
// is the 20th, today 25 March): they go into their own months, and the month in progress adds up to its totals, 0.
TEST_F(MonitorHistoryTest, AFirstStartOverALogNeverResetKeepsItsConnectionsOutOfTheMonthInProgress)
{
    now = QDateTime(QDate(2024, 3, 25), QTime(10, 0));
    prepare([this](rules::Settings& s, rules::MonthTotals& t) { rules::Calendar(s, t).SetResetDay(20, now.date()); });
    {
        QFile log(folder + QStringLiteral("/registo.dat"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("05-02-2024;09:00:00;00:30:00;0.50;Normal;eth0;1800;180;0;0;0;0;\r\n"
                  "25-02-2024;09:00:00;00:10:00;0.20;Normal;eth0;600;60;0;0;0;0;\r\n"
                  "10-03-2024;09:00:00;00:20:00;0.30;Normal;eth0;1200;120;0;0;0;0;");
    }
    start();
    EXPECT_EQ(diskInt("totdur"), 0);
    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly());
    EXPECT_TRUE(db.monthSoFar().isZero());
    const auto months = db.months(24);
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].amount.counted.download, 1800);
    EXPECT_EQ(months[1].amount.counted.download, 600 + 1200);
}

TEST_F(MonitorHistoryTest, ADayOfTwentyFiveHoursIsOneDayWithTwentyFiveHours)
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Lisbon");
    tzset();
    // 00:59 on the day the clocks go back: two hours of connection end at 02:01 local time, an hour later by the
    // clock than they would on another day.
    now = QDateTime(QDate(2024, 10, 27), QTime(0, 59));
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    start();
    tick();
    traffic(2 * 3600 + 60);
    table.unplug();
    tick();

    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly());
    const auto days = db.days(QDate(2024, 10, 26));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].start.date(), QDate(2024, 10, 27));
    EXPECT_EQ(days[0].amount.seconds, diskInt("totdur"));
    QStringList hours;
    for (const auto& hour : db.hours(0)) {
        hours << hour.start.toString(QStringLiteral("hh:mm t"));
    }
    EXPECT_EQ(hours, (QStringList{"00:00 WEST", "01:00 WEST", "01:00 WET", "02:00 WET"}));
    expectHistoryMatchesTotals();
    form.reset();
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
    tzset();
}

// A folder that refuses writes through two minute backups and the end of the connection: the history waits in
// memory with the totals and is written whole once the folder takes writes again.
TEST_F(MonitorHistoryTest, WritesRefusedThroughTheEndOfAConnectionAreMadeUpLater)
{
    testsupport::SmallDisk disk;
    if (const QString why = prepareOnSmallDisk(disk); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    start();
    tick();
    traffic(30);
    ASSERT_TRUE(disk.setReadOnly(true));
    traffic(100);
    table.unplug();
    tick();
    EXPECT_EQ(refusedWrites.size(), 1);

    ASSERT_TRUE(disk.setReadOnly(false));
    tick();
    EXPECT_EQ(diskInt("totdur"), 130);
    expectHistoryMatchesTotals();
}

// The folder refuses writes when the meter starts, so the history cannot be opened (nor made, when there is
// none). The meter tries again each minute; once the folder takes writes the history opens, or is built from the
// log, and holds what was counted meanwhile.
TEST_F(MonitorHistoryTest, AHistoryRefusedAtTheStartOpensOnceTheFolderTakesWrites)
{
    for (const bool keepHistory : {true, false}) {
        SCOPED_TRACE(keepHistory ? "a history from the last run" : "no history yet");
        testsupport::SmallDisk disk;
        if (const QString why = prepareOnSmallDisk(disk); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        start();
        tick();
        traffic(70);
        crash();
        if (!keepHistory) {
            ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + store::HistoryDatabase::fileName()));
        }
        ASSERT_TRUE(disk.setReadOnly(true));
        refusedWrites.clear();
        start();
        traffic(30);
        EXPECT_FALSE(refusedWrites.empty());

        ASSERT_TRUE(disk.setReadOnly(false));
        traffic(100);
        table.unplug();
        tick();
        expectHistoryMatchesTotals();
        // The first run's minute and this run's connection, whole: 130 ticks from its first.
        EXPECT_EQ(diskInt("totdur"), 60 + 129);
        crash();
    }
}

// Another program holds a write open on the history across a minute backup: the backup's batch waits, the ticks
// retry it, and it goes in whole once the program lets go. A lock only delays the history: nothing is shown.
TEST_F(MonitorHistoryTest, AHistoryAnotherProgramHoldsIsWrittenOnceItLetsGo)
{
    lockedAcrossABackup();
    EXPECT_TRUE(refusedWrites.isEmpty());
    history.reset();
    traffic(10);
    table.unplug();
    tick();
    expectHistoryMatchesTotals();
    EXPECT_TRUE(refusedWrites.isEmpty());
}

// A lock that keeps the history from being written for an hour is told, once, in Portuguese.
TEST_F(MonitorHistoryTest, AHistoryHeldLockedForAnHourIsToldOnce)
{
    lockedAcrossABackup();
    tick(3600 - 20);
    EXPECT_TRUE(refusedWrites.isEmpty());
    tick(30);
    const QString told = QStringLiteral(
        "O histórico não é gravado há uma hora: outro programa mantém o ficheiro \"historico.db\" bloqueado.");
    EXPECT_EQ(refusedWrites, QStringList{told});
    traffic(2);
    EXPECT_EQ(refusedWrites, QStringList{told});
}

// A handed-over block without its start date reads as a start at day 0 (30-12-1899). The history built at the
// first start puts such a connection on its own counted time up to now, not on the 124 years since.
TEST_F(MonitorHistoryTest, AHandedOverConnectionWithoutItsStartIsPutOnItsOwnTime)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    {
        store::IniFile ini(folder + QStringLiteral("/tarnivelo.ini"));
        ASSERT_TRUE(ini.load());
        ini.writeBool(QStringLiteral("geral"), QStringLiteral("ACT"), true);
        ini.writeInt64(QStringLiteral("geral"), QStringLiteral("ACT_sinicio"), kBootMs / 1000 - 120);
        ini.writeInt64(QStringLiteral("geral"), QStringLiteral("ACT_sduracao"), 120);
        ini.writeInt64(QStringLiteral("geral"), QStringLiteral("ACT_download"), 70);
        ASSERT_TRUE(ini.flush());
    }
    start();
    ASSERT_TRUE(form->connection().connected);
    store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    ASSERT_TRUE(db.openReadOnly()) << db.error().toStdString();
    const auto hours = db.hours(0);
    ASSERT_FALSE(hours.isEmpty());
    qint64 download = 0;
    for (const auto& hour : hours) {
        // 10:00 on the fixture's morning: the two minutes before it lie in that hour and the one before.
        EXPECT_GE(hour.start, now.addSecs(-2 * 3600)) << hour.start.toString().toStdString();
        download += hour.amount.counted.download;
    }
    EXPECT_EQ(download, 70);
}
