#include "rules/Accounting.h"
#include "rules/Formatting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnivelo::rules;

namespace {

Settings timeTariff()
{
    Settings settings;
    settings.tarifario.tempini = 60;
    settings.tarifario.custini = 0.10;
    settings.tarifario.ppmn = 0.02;
    settings.tarifario.ppme = 0.01;
    settings.tarifario.hipeco = 21;
    settings.tarifario.hfpeco = 9;
    return settings;
}

// Drives a connection second by second the way the monitor does: econ is taken at the start of each tick and
// becomes econant at its end. The economic period here is 21:00 to 09:00 on a weekday.
class Drive {
public:
    Drive(Settings& settings, const QTime& start) : m_settings(settings), m_start(Moment::fromDate(kDay, start))
    {
        // The idle ticks before the connection already took the period.
        m_conn.econ = isEconomic(m_start);
        m_conn.econant = m_conn.econ;
        BeginConnection(m_conn, m_settings.tarifario, QStringLiteral("Ligação"), m_start, kFirstSecond, {});
    }

    // Runs the ticks up to and including the one at `seconds` after the start.
    const CurrentConnection& until(quint32 seconds)
    {
        for (; m_next <= seconds; ++m_next) {
            m_conn.econ = isEconomic(m_start.addSeconds(m_next));
            AccountSecond(m_conn, m_settings, kFirstSecond + m_next, true, {}, qint64(kFirstSecond + m_next) * 1000);
            m_conn.econant = m_conn.econ;
        }
        return m_conn;
    }

    const CurrentConnection& conn() const { return m_conn; }

private:
    static bool isEconomic(const Moment& m) { return m.hour() >= 21 || m.hour() < 9; }

    static inline const QDate kDay{2024, 3, 5}; // a Tuesday
    static constexpr quint32 kFirstSecond = 5000;
    Settings& m_settings;
    Moment m_start;
    CurrentConnection m_conn;
    quint32 m_next = 0;
};

TrafficCounters downloads(qint64 download, qint64 upload = 0)
{
    TrafficCounters t;
    t.download = download;
    t.upload = upload;
    return t;
}

} // namespace

TEST(Accounting, HalfACentIsRoundedUpInTheShownCost)
{
    // 92 s at 0.01 per minute after a free initial period of 2 s: 90 s cost 0.015, shown and logged as 0.02.
    Settings settings;
    settings.tarifario.tempini = 2;
    settings.tarifario.custini = 0.0;
    settings.tarifario.ppmn = 0.01;
    settings.tarifario.ppme = 0.01;
    Drive drive(settings, QTime(12, 0, 0));
    EXPECT_EQ(FormatMoney(drive.until(92).custol), "0.02");
}

TEST(Accounting, TimeCostAcrossTheStartOfTheEconomicPeriod)
{
    Settings settings = timeTariff();
    Drive drive(settings, QTime(20, 58, 0));
    EXPECT_EQ(drive.conn().secoini, 0u);
    for (quint32 s : {0u, 1u, 30u, 59u, 60u}) {
        EXPECT_DOUBLE_EQ(drive.until(s).custol, 0.10) << s;
    }
    EXPECT_NEAR(drive.until(90).custol, 0.11, 1e-12);
    const CurrentConnection& at120 = drive.until(120); // 21:00:00
    EXPECT_EQ(at120.sduracao, 120u);
    EXPECT_EQ(at120.secoini, 120u);
    EXPECT_NEAR(at120.custol, 0.12, 1e-12);
    EXPECT_NEAR(drive.until(180).custol, 0.13, 1e-12);
}

TEST(Accounting, TimeCostOfAConnectionStartedInTheEconomicPeriod)
{
    Settings settings = timeTariff();
    Drive drive(settings, QTime(22, 0, 0));
    EXPECT_EQ(drive.conn().secoini, 61u);
    EXPECT_DOUBLE_EQ(drive.until(60).custol, 0.10);
    EXPECT_NEAR(drive.until(61).custol, 0.10 + 0.02 / 60, 1e-12);
    EXPECT_NEAR(drive.until(121).custol, 0.10 + 0.02 / 60 + 0.01, 1e-12);
}

TEST(Accounting, TimeCostWhenTheEconomicPeriodEnds)
{
    Settings settings = timeTariff();
    Drive drive(settings, QTime(8, 58, 0));
    // 09:00:00: the stretch from 61 to 120 is closed.
    const CurrentConnection& at120 = drive.until(120);
    EXPECT_EQ(at120.secodur, 59u);
    EXPECT_NEAR(at120.custol, 0.10 + 0.02 / 60 * 1 + 0.01 / 60 * 59, 1e-12);
    EXPECT_NEAR(drive.until(180).custol, 0.10 + 0.02 / 60 * 61 + 0.01 / 60 * 59, 1e-12);
}

TEST(Accounting, PeriodChangesInsideTheInitialPeriodAreNotTracked)
{
    Settings settings = timeTariff();
    {
        // Started economic, normal from its 30th second: no economic seconds at all.
        Drive drive(settings, QTime(8, 59, 30));
        EXPECT_DOUBLE_EQ(drive.until(60).custol, 0.10);
        EXPECT_NEAR(drive.until(90).custol, 0.10 + 0.01, 1e-12);
        EXPECT_EQ(drive.conn().secodur, 0u);
    }
    {
        // Started normal, economic from its 30th second: the stretch begins at the end of the initial period.
        Drive drive(settings, QTime(20, 59, 30));
        EXPECT_EQ(drive.until(60).secoini, 60u);
        EXPECT_NEAR(drive.until(120).custol, 0.10 + 0.01, 1e-12);
    }
}

TEST(Accounting, BeginConnectionResetsTheRecordButKeepsTheSpeedClock)
{
    CurrentConnection conn;
    conn.sduracao = 99;
    conn.secodur = 7;
    conn.custol = 3.5;
    conn.startdone = true;
    conn.backdate = 25;
    conn.counted = downloads(10, 20);
    conn.c = downloads(30, 40);
    conn.speedbase = {30, 40, 123456};
    conn.vdown = 800;
    conn.econ = false;
    const Moment now = Moment::fromDate(QDate(2024, 3, 5), QTime(10, 0, 0));
    const TrafficCounters reading{1, 2, 3, 4, 5, 6};

    Tariff tariff;
    tariff.tempini = 60;
    BeginConnection(conn, tariff, QStringLiteral("Rede"), now, 777, reading);

    EXPECT_TRUE(conn.connected);
    EXPECT_FALSE(conn.startdone);
    EXPECT_EQ(conn.nomlig, "Rede");
    EXPECT_EQ(conn.inicio, now);
    EXPECT_EQ(conn.sinicio, 777u);
    EXPECT_EQ(conn.backdate, 0);
    EXPECT_EQ(conn.sduracao, 0u);
    EXPECT_EQ(conn.secoini, 0u);
    EXPECT_EQ(conn.secodur, 0u);
    EXPECT_EQ(conn.custol, 0.0);
    EXPECT_EQ(conn.counted, TrafficCounters{});
    EXPECT_EQ(conn.c, TrafficCounters{});
    EXPECT_EQ(conn.last, reading);
    EXPECT_EQ(conn.speedbase.cdownload, 0);
    EXPECT_EQ(conn.speedbase.cupload, 0);
    EXPECT_EQ(conn.speedbase.tickMs, 123456);
    EXPECT_EQ(conn.vdown, 800u);

    conn.econ = true;
    BeginConnection(conn, tariff, QStringLiteral("Rede"), now, 777, reading);
    EXPECT_EQ(conn.secoini, 61u);
}

TEST(Accounting, TrafficGrowsTheCountedSetOnlyWhileCounted)
{
    Settings settings;
    CurrentConnection conn;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 100, TrafficCounters{1000, 100, 10, 1, 5, 2});

    AccountSecond(conn, settings, 101, true, TrafficCounters{1500, 150, 20, 3, 6, 4}, 101000);
    const TrafficCounters first{500, 50, 10, 2, 1, 2};
    EXPECT_EQ(conn.delta, first);
    EXPECT_EQ(conn.c, first);
    EXPECT_EQ(conn.counted, first);
    EXPECT_EQ(conn.last, (TrafficCounters{1500, 150, 20, 3, 6, 4}));

    // Inside a no-count window only the c-set grows.
    AccountSecond(conn, settings, 102, false, TrafficCounters{2500, 250, 20, 3, 6, 4}, 102000);
    EXPECT_EQ(conn.c, (TrafficCounters{1500, 150, 10, 2, 1, 2}));
    EXPECT_EQ(conn.counted, first);
    EXPECT_EQ(conn.sduracao, 2u);
}

TEST(Accounting, AReadingBelowThePreviousOneCountsAsNoTraffic)
{
    Settings settings;
    CurrentConnection conn;
    const qint64 nearCeiling = 4294967000;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 0, downloads(nearCeiling - 500));
    AccountSecond(conn, settings, 1, true, downloads(nearCeiling), 1000);
    EXPECT_EQ(conn.c.download, 500);

    // The counters were reset: this tick adds nothing, the next ones count from the new reading.
    AccountSecond(conn, settings, 2, true, downloads(1000), 2000);
    EXPECT_EQ(conn.delta.download, 0);
    EXPECT_EQ(conn.c.download, 500);
    AccountSecond(conn, settings, 3, true, downloads(1400), 3000);
    EXPECT_EQ(conn.delta.download, 400);
    EXPECT_EQ(conn.c.download, 900);
    EXPECT_EQ(conn.counted.download, 900);
}

TEST(Accounting, DamagedCountersSaturateInsteadOfOverflowing)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    Settings settings;
    settings.top.tempactmv = 1;
    CurrentConnection conn;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 0, downloads(min));
    conn.c.download = max - 10;
    conn.counted.download = max - 10;
    AccountSecond(conn, settings, 1, true, downloads(max), 1000);
    EXPECT_EQ(conn.delta.download, max);
    EXPECT_EQ(conn.c.download, max);
    EXPECT_EQ(conn.counted.download, max);
    EXPECT_EQ(conn.vdown, std::numeric_limits<quint32>::max());
    settings.top.trafadtot = 1.0;
    settings.top.trafincint = min;
    settings.top.trafadint = 1.0;
    EXPECT_DOUBLE_EQ(TrafficCost(settings.top, TrafficCounters{max, max, 0, 0, max, 0}), 2.0 * (max / 1048576 + 1));
}

TEST(Accounting, TrafficCostCountsStartedBlocks)
{
    Options top;
    top.trafbloco = 1048576;
    top.trafinctot = 0;
    top.trafadtot = 0.5;
    const std::pair<qint64, double> cases[] = {{0, 0.0}, {1, 0.5}, {1048576, 0.5}, {1048577, 1.0}, {2097152, 1.0}};
    for (const auto& [bytes, cost] : cases) {
        EXPECT_DOUBLE_EQ(TrafficCost(top, downloads(bytes)), cost) << bytes;
    }

    // Upload only counts with trafconsidup.
    EXPECT_DOUBLE_EQ(TrafficCost(top, downloads(1, 5000000)), 0.5);
    top.trafconsidup = true;
    EXPECT_DOUBLE_EQ(TrafficCost(top, downloads(1, 1048576)), 1.0);

    top.trafbloco = 0;
    EXPECT_EQ(TrafficCost(top, downloads(5000000)), 0.0);
    top.trafbloco = -5;
    EXPECT_EQ(TrafficCost(top, downloads(5000000)), 0.0);
}

TEST(Accounting, TrafficCostAddsTheThreeScopesAboveTheirIncludedAmounts)
{
    Options top;
    top.trafbloco = 1000;
    top.trafinctot = 10000;
    top.trafadtot = 1.0;
    top.trafincnac = 2000;
    top.trafadnac = 0.25;
    top.trafincint = 0;
    top.trafadint = 2.0;
    // Total 10 500 above 10 000: 1 block; national 2 000, not above; international 1 block.
    EXPECT_DOUBLE_EQ(TrafficCost(top, TrafficCounters{10500, 0, 2000, 0, 1, 0}), 1.0 + 0.0 + 2.0);
    // National 4 001: 3 blocks.
    EXPECT_DOUBLE_EQ(TrafficCost(top, TrafficCounters{0, 0, 4001, 0, 0, 0}), 0.75);
}

TEST(Accounting, SpeedIsTheAverageSinceTheLastMeasurement)
{
    Settings settings;
    settings.top.tempactmv = 3;
    settings.top.mvauto = false;
    CurrentConnection conn;
    conn.speedbase.tickMs = 9000; // the last measurement of the previous connection
    conn.vdown = 77;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 10, {});

    // The first measurement spans the three seconds since 9 000 ms, which began in the previous connection.
    EXPECT_FALSE(AccountSecond(conn, settings, 10, true, downloads(1000, 10), 10000).speedMeasured);
    EXPECT_FALSE(AccountSecond(conn, settings, 11, true, downloads(3000, 20), 11000).speedMeasured);
    EXPECT_EQ(conn.vdown, 77u);
    EXPECT_TRUE(AccountSecond(conn, settings, 12, true, downloads(9000, 30), 12000).speedMeasured);
    EXPECT_EQ(conn.vdown, 3000u);
    EXPECT_EQ(conn.vup, 10u);
    EXPECT_EQ(conn.speedbase.cdownload, 9000);
    EXPECT_EQ(conn.speedbase.tickMs, 12000);

    // Then every three seconds, the average of those three, truncated.
    EXPECT_FALSE(AccountSecond(conn, settings, 13, true, downloads(9100, 30), 13000).speedMeasured);
    EXPECT_FALSE(AccountSecond(conn, settings, 14, true, downloads(9100, 30), 14000).speedMeasured);
    EXPECT_TRUE(AccountSecond(conn, settings, 15, true, downloads(10000, 31), 15000).speedMeasured);
    EXPECT_EQ(conn.vdown, 333u);
    EXPECT_EQ(conn.vup, 0u);
}

TEST(Accounting, SpeedIsTakenFromAllTrafficEvenWhenNotCounted)
{
    Settings settings;
    settings.top.tempactmv = 1;
    CurrentConnection conn;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 1, {});
    AccountSecond(conn, settings, 1, false, downloads(2048), 1000);
    EXPECT_EQ(conn.counted.download, 0);
    EXPECT_EQ(conn.vdown, 2048u);
}

TEST(Accounting, TempactmvZeroMeasuresEveryTick)
{
    Settings settings;
    settings.top.tempactmv = 0;
    CurrentConnection conn;
    conn.speedbase.tickMs = 1000;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 1, {});
    EXPECT_TRUE(AccountSecond(conn, settings, 2, true, downloads(500), 2000).speedMeasured);
    EXPECT_EQ(conn.vdown, 500u);
    EXPECT_TRUE(AccountSecond(conn, settings, 3, true, downloads(1500), 3000).speedMeasured);
    EXPECT_EQ(conn.vdown, 1000u);
    // No time has passed: nothing to divide by, the speed stands.
    EXPECT_FALSE(AccountSecond(conn, settings, 3, true, downloads(2500), 3000).speedMeasured);
    EXPECT_EQ(conn.vdown, 1000u);
}

TEST(Accounting, ASpeedBaseAheadOfTheClockRestartsTheMeasurement)
{
    Settings settings;
    settings.top.tempactmv = 1;
    CurrentConnection conn;
    conn.speedbase.tickMs = 50000;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 1, {});
    EXPECT_FALSE(AccountSecond(conn, settings, 1, true, downloads(100), 1000).speedMeasured);
    EXPECT_EQ(conn.speedbase.tickMs, 1000);
    EXPECT_TRUE(AccountSecond(conn, settings, 2, true, downloads(600), 2000).speedMeasured);
    EXPECT_EQ(conn.vdown, 500u);
}

TEST(Accounting, AutomaticScaleOnlyGrows)
{
    Settings settings;
    settings.top.tempactmv = 1;
    settings.top.mvauto = true;
    settings.top.maxvdown = 5120;
    settings.top.maxvup = 5120;
    CurrentConnection conn;
    BeginConnection(conn, settings.tarifario, "x", Moment(), 1, {});
    conn.speedbase.tickMs = 0;

    AccountingOutcome out = AccountSecond(conn, settings, 2, true, downloads(10000, 100), 1000);
    EXPECT_TRUE(out.maxvdownRaised);
    EXPECT_FALSE(out.maxvupRaised);
    EXPECT_EQ(settings.top.maxvdown, 10000u);
    EXPECT_EQ(settings.top.maxvup, 5120u);

    out = AccountSecond(conn, settings, 3, true, downloads(11000, 6100), 2000);
    EXPECT_FALSE(out.maxvdownRaised);
    EXPECT_TRUE(out.maxvupRaised);
    EXPECT_EQ(settings.top.maxvdown, 10000u);
    EXPECT_EQ(settings.top.maxvup, 6000u);

    settings.top.mvauto = false;
    out = AccountSecond(conn, settings, 4, true, downloads(50000, 6100), 3000);
    EXPECT_TRUE(out.speedMeasured);
    EXPECT_FALSE(out.maxvdownRaised);
    EXPECT_EQ(settings.top.maxvdown, 10000u);
}
