/*
 * Checks that the meter warns once at 80 % and once at 100 % of the included traffic, by
 * notification and on standard error. The fixture's settings get a small allowance, real datagrams
 * are sent to cross it, and the recorder or the meter's error output shows what was announced. The
 * first test carries one month's state through three meter instances, so its steps depend on their
 * order.
 */
#include "MeterFixture.h"

#include "support/NotificationRecorder.h"

#include <QDBusConnection>
#include <QFile>

using namespace tarnivelo::e2e;
using tarnivelo::testing::NotificationRecorder;

namespace {

// 400.00 KB of included traffic: 80 % of it is 327 680 bytes.
constexpr qint64 kIncluded = 409'600;

class AvisoMeterTest : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function, so it has
        // to be checked here before the settings are touched.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The fixture's file ends in section "geral"; only downloads count against the amount (no trafconsidup).
        QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The file is flushed and closed when SetUp() returns, before a test starts the meter that
        // reads it.
        file.write(QStringLiteral("trafinctot=%1\r\n").arg(kIncluded).toLatin1());
    }

    // Downloads `datagrams` of 1000 bytes over the veth and waits until the data line shows at least `total`
    // downloaded.
    void download(int datagrams, qint64 total)
    {
        // A failed wait below returns from download() only; the calling test goes on to its own
        // checks.
        sendTraffic(datagrams, 1000, true);
        ASSERT_FALSE(
            waitForLine([&](const QStringList& f) { return f.size() == 15 && f[4].toLongLong() >= total; }, 5000)
                .isEmpty());
    }
};

TEST_F(AvisoMeterTest, IncludedTrafficWarnsAtEachThresholdOnceAcrossAHandOverAndARestart)
{
    // Started before the meter, so that the service is there for the first warning.
    NotificationRecorder recorder(QDBusConnection::sessionBus());
    ASSERT_TRUE(recorder.start());
    const auto& got = recorder.received();

    Meter& first = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    // Gives an early warning time to arrive; the check right after would otherwise prove little.
    collectLines(1500);
    EXPECT_TRUE(got.isEmpty()) << "a warning before any traffic";

    // Past 80 % and short of 100 %.
    download(340, 340'000);
    // 340 datagrams carry 340 000 bytes, above the 327 680 of the first threshold and below the
    // 409 600 of the second.
    ASSERT_TRUE(waitFor([&] { return got.size() == 1; }, 5000)) << first.errors().toStdString();
    EXPECT_EQ(got[0].appName, QStringLiteral("Tarnivelo"));
    EXPECT_TRUE(got[0].body.startsWith(QStringLiteral("Já usou 80% do tráfego total incluído: ")))
        << got[0].body.toStdString();
    EXPECT_TRUE(got[0].body.endsWith(QStringLiteral(" de 400.00 KB."))) << got[0].body.toStdString();
    EXPECT_TRUE(got[0].actions.contains(QStringLiteral("default")));
    EXPECT_FALSE(got[0].appIcon.isEmpty());
    EXPECT_TRUE(first.errors().contains(QStringLiteral("Já usou 80% do tráfego total incluído"))) << "no line on "
                                                                                                     "standard error";

    // Past 100 %.
    download(80, 420'000);
    // The 80 further datagrams bring the sum to 420 000 bytes, past the full 409 600.
    ASSERT_TRUE(waitFor([&] { return got.size() == 2; }, 5000));
    EXPECT_TRUE(got[1].body.startsWith(QStringLiteral("Já usou 100% do tráfego total incluído: ")))
        << got[1].body.toStdString();
    collectLines(2000);
    EXPECT_EQ(got.size(), 2) << "a warning came twice";
    // Split into whole entries, so that a longer name containing "tot80" would not pass for it.
    const QStringList given = settingsValue(QStringLiteral("avisados")).split(QLatin1Char(','));
    EXPECT_TRUE(given.contains(QStringLiteral("tot80")) && given.contains(QStringLiteral("tot100")))
        << given.join(QLatin1Char(',')).toStdString();

    // Handed over: the next instance goes on with the same month and says nothing again.
    ASSERT_EQ(runVerb({QStringLiteral("act")}).exitCode, 0);
    ASSERT_TRUE(first.waitForExit(5000));
    Meter& second = startMeter();
    ASSERT_FALSE(HasFailure());
    // The second instance receives only 20 000 bytes itself, so reaching 440 000 (340 + 80 + 20
    // datagrams) also shows that the count was handed over.
    download(20, 440'000);
    collectLines(3000);
    EXPECT_EQ(got.size(), 2) << "repeated after the hand-over: " << got.last().body.toStdString();

    // Closed and started again: the month's warnings are still given.
    ASSERT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(second.waitForExit(5000));
    Meter& third = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    // The wait asks for this run's 20 000 bytes alone, not for the earlier total.
    download(20, 20'000);
    collectLines(3000);
    EXPECT_EQ(got.size(), 2) << "repeated after a restart: " << got.last().body.toStdString();

    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(third.waitForExit(5000));
}

// Starts no recorder, so standard error is the only place where the warning is looked for.
TEST_F(AvisoMeterTest, WithoutANotificationServiceTheWarningStillReachesStandardError)
{
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    // Crosses both thresholds in one go; only the 100 % warning is checked.
    download(420, 420'000);
    EXPECT_TRUE(waitFor(
        [&] { return meter.errors().contains(QStringLiteral("Já usou 100% do tráfego total incluído")); }, 8000))
        << meter.errors().toStdString();
    // The meter counts on: its data line still comes.
    EXPECT_FALSE(collectLines(2000).isEmpty());
    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(meter.waitForExit(5000));
}

} // namespace
