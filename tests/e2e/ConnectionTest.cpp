/*
 * Runs the meter as a separate process on a test network link and follows a connection's bytes and
 * duration through the data line, the settings file and the connection log. Typically a test
 * starts a meter, waits for an open connection, sends traffic, waits until a data line shows it,
 * then ends the connection or the process and compares the records. Settings and log outlive a
 * process, so tests that start several meters check what one leaves for the next. The recurring
 * rule is that a connection reaches the log and the month's totals exactly once, whether the
 * process was killed, handed over or closed.
 */
#include "MeterFixture.h"

#include <QElapsedTimer>

using namespace tarnivelo::e2e;

namespace {

// Frames carry headers and the link has a little traffic of its own (neighbour discovery): the counts are at
// least the payload sent, and not much more.
constexpr qint64 kOverhead = 8000;

// The tests do not control which period applies while they run, so either name is accepted.
bool isPeriodName(const QString& text)
{
    return text == QStringLiteral("Normal") || text == QStringLiteral("Económico");
}

TEST_F(MeterTest, AConnectionIsCountedAndLoggedOnceWhenTheInterfaceGoes)
{
    Meter& meter = startMeter();
    // startMeter returns a reference, so a failure inside it cannot end the test by itself. It has
    // to be checked here before the meter is used.
    ASSERT_FALSE(HasFailure());
    const QStringList first = waitForConnection();
    ASSERT_EQ(first.size(), 15);

    const qint64 up = sendTraffic(40, 1000);
    const qint64 down = sendTraffic(10, 1200, true);
    // The counters reach the data line with a delay, so the test waits for a line that covers both
    // directions. In a data line, index 4 is the download and index 5 the upload.
    const QString counted = waitForLine(
        [&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up && f[4].toLongLong() >= down; },
        5000);
    ASSERT_FALSE(counted.isEmpty()) << "the traffic never reached the data line";

    const QStringList f = endAndReadTheOneLogLine(meter);
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0], first[0]);
    EXPECT_EQ(f[1], first[1]);
    EXPECT_GE(seconds(f[2]), 1);
    EXPECT_TRUE(isPeriodName(f[4])) << f[4].toStdString();
    EXPECT_EQ(f[5], m_veth);
    // A log line has its own layout: index 6 is the download and 7 the upload. With up at 40000,
    // the upload may be 40000 to 47999, so counting the traffic twice would fail.
    EXPECT_GE(f[6].toLongLong(), down);
    EXPECT_LT(f[6].toLongLong(), down + kOverhead);
    EXPECT_GE(f[7].toLongLong(), up);
    EXPECT_LT(f[7].toLongLong(), up + kOverhead);
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(f[i], QStringLiteral("0")) << "field " << i + 1;
    }

    // The month grew by the same amounts, and the backup of the connection is void.
    EXPECT_EQ(settingsValue(QStringLiteral("totdownload")), f[6]);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
    // The log writes the duration as a clock time and the settings file as plain seconds: 00:00:05
    // in the log must match 5 here.
    EXPECT_EQ(settingsValue(QStringLiteral("totdur")).toLongLong(), seconds(f[2]));
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("0"));

    // The data line keeps the last connection and the month now holds it.
    const QString after = waitForLine([](const QStringList& l) { return l.size() == 15 && l[14] == "0"; }, 3000);
    ASSERT_FALSE(after.isEmpty());
    // Indexes 4 and 5 are the connection's own bytes, 10 and 11 the month's. They agree because
    // this connection is the month's sole content.
    const QStringList d = after.split(';');
    EXPECT_EQ(d[4], f[6]);
    EXPECT_EQ(d[5], f[7]);
    EXPECT_EQ(d[10], f[6]);
    EXPECT_EQ(d[11], f[7]);

    const VerbResult close = runVerb({QStringLiteral("ffechar")});
    EXPECT_EQ(close.exitCode, 0);
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitCode(), 0);
}

TEST_F(MeterTest, TheDataLineComesEachSecondWhileSomeoneSubscribes)
{
    startMeter();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(collectLines(1500).isEmpty()) << "a data line without subscribers";

    ASSERT_TRUE(callDados(1));
    ASSERT_TRUE(callDados(1));
    // In 3.5 seconds three or four lines are due. Five leaves room for timing, while one line per
    // subscription would give at least six.
    const QStringList lines = collectLines(3500);
    ASSERT_GE(lines.size(), 3);
    EXPECT_LE(lines.size(), 5);
    // Starts below zero so that a first line with duration 0 still counts as an advance.
    qint64 previous = -1;
    for (const QString& line : lines) {
        const QStringList f = line.split(';');
        ASSERT_EQ(f.size(), 15) << line.toStdString();
        EXPECT_EQ(f[13], m_veth);
        EXPECT_EQ(f[14], QStringLiteral("1"));
        EXPECT_TRUE(isPeriodName(f[12])) << f[12].toStdString();
        // Each second's line is new: the duration moves on.
        EXPECT_GT(seconds(f[2]), previous) << line.toStdString();
        previous = seconds(f[2]);
    }

    // Two subscribed, one left: still sent.
    ASSERT_TRUE(callDados(0));
    EXPECT_GE(collectLines(2500).size(), 2);
    // The last one leaves: nothing from the next second on.
    ASSERT_TRUE(callDados(0));
    // Discards a line that was already on its way when the last subscriber left, so the silence
    // check below starts clean.
    collectLines(300);
    EXPECT_TRUE(collectLines(2500).isEmpty());

    // Leaving with nobody subscribed keeps the count at 0, and 2 is no subscription.
    ASSERT_TRUE(callDados(0));
    ASSERT_TRUE(callDados(2));
    EXPECT_TRUE(collectLines(1500).isEmpty());
    // Shows that the count stopped at 0. Had it dropped to -1, this call would bring it to 0 and
    // no lines would come.
    ASSERT_TRUE(callDados(1));
    EXPECT_GE(collectLines(2500).size(), 2);
}

TEST_F(MeterTest, AfterAKillTheBackedUpConnectionIsFoldedInOnceAndTheLiveOneStartsAfresh)
{
    Meter& first = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList a = waitForConnection();
    ASSERT_EQ(a.size(), 15);
    sendTraffic(20, 1000);
    // Start times are written to the whole second. Waiting longer than that before the kill makes
    // sure the next connection's start differs from this one's.
    collectLines(1200);
    first.process.kill();
    ASSERT_TRUE(first.waitForExit(5000));

    // What the crash left: the backup of the connection, nothing in the log yet.
    ASSERT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("1"));
    // Read before the next start, which changes these settings. The backup may be older than the
    // traffic just sent, so the log is compared with these values and not with what sendTraffic
    // returned.
    const qint64 backupDuration = settingsValue(QStringLiteral("BKP_sduracao")).toLongLong();
    const QString backupDownload = settingsValue(QStringLiteral("BKP_download"));
    const QString backupUpload = settingsValue(QStringLiteral("BKP_upload"));
    EXPECT_TRUE(readLog().empty());

    Meter& second = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList b = waitForConnection();
    ASSERT_EQ(b.size(), 15);
    // The interface still there is a new connection, with a later start.
    EXPECT_NE(b[0] + b[1], a[0] + a[1]);
    EXPECT_LE(seconds(b[2]), 3);

    // There is no waiting here: the old connection must already be logged by the time the new one
    // shows up as open.
    std::vector<LogLine> log = readLog();
    ASSERT_EQ(log.size(), 1u);
    {
        // This reference points into log, which is assigned again further down, so the block ends
        // its life first.
        const QStringList& f = log[0].fields;
        ASSERT_EQ(f.size(), 13);
        EXPECT_EQ(f[0], a[0]);
        EXPECT_EQ(f[1], a[1]);
        EXPECT_EQ(seconds(f[2]), backupDuration);
        EXPECT_EQ(f[5], m_veth);
        EXPECT_EQ(f[6], backupDownload);
        EXPECT_EQ(f[7], backupUpload);
        // The new connection is already open, but its bytes must stay out of the month's total
        // until it ends.
        EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
        EXPECT_EQ(settingsValue(QStringLiteral("totdur")).toLongLong(), backupDuration);
    }

    const qint64 up = sendTraffic(20, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up; }, 5000).isEmpty());
    deleteInterface();
    ASSERT_TRUE(waitFor([this] { return readLog().size() == 2; }, 5000));
    log = readLog();
    const QStringList& g = log[1].fields;
    ASSERT_EQ(g.size(), 13);
    EXPECT_EQ(g[0], b[0]);
    EXPECT_EQ(g[1], b[1]);
    EXPECT_GE(g[7].toLongLong(), up);
    // If the backup held 300 bytes and the live connection ended at 21000, the total must be
    // 21300. A total of 21600 would mean the backup was added twice.
    const qint64 totalUpload = log[0].fields[7].toLongLong() + g[7].toLongLong();
    const qint64 totalDuration = seconds(log[0].fields[2]) + seconds(g[2]);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")).toLongLong(), totalUpload);
    EXPECT_EQ(settingsValue(QStringLiteral("totdur")).toLongLong(), totalDuration);

    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(second.waitForExit(5000));

    // Another start finds nothing more to fold in.
    Meter& third = startMeter();
    ASSERT_FALSE(HasFailure());
    // The interface is gone, so no new connection can add a line. A further log entry could come
    // only from folding something in again.
    collectLines(2000);
    EXPECT_EQ(readLog().size(), 2u);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")).toLongLong(), totalUpload);
    EXPECT_EQ(settingsValue(QStringLiteral("totdur")).toLongLong(), totalDuration);
    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(third.waitForExit(5000));
}

TEST_F(MeterTest, ActHandsTheOpenConnectionToTheNextStart)
{
    Meter& first = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList a = waitForConnection();
    ASSERT_EQ(a.size(), 15);
    // Started right after the line that gave startSecond, so startSecond plus the elapsed time is
    // the duration to expect later, across both processes.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const qint64 startSecond = seconds(a[2]);

    const qint64 up1 = sendTraffic(30, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up1; }, 5000).isEmpty());
    const VerbResult act = runVerb({QStringLiteral("act")});
    EXPECT_EQ(act.exitCode, 0);
    EXPECT_LT(act.elapsedMs, 5000);
    ASSERT_TRUE(first.waitForExit(5000));
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_FALSE(first.errors().contains(QStringLiteral("[pergunta]"))) << first.errors().toStdString();
    EXPECT_EQ(settingsValue(QStringLiteral("ACT")), QStringLiteral("1"));
    // The open connection is left under ACT alone. With the crash backup void, the next start has
    // a single record to take it from.
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("0"));
    collectLines(1000);

    Meter& second = startMeter();
    ASSERT_FALSE(HasFailure());
    // The subscription came over with the connection: lines arrive without subscribing again.
    const QString line =
        waitForLine([](const QStringList& f) { return f.size() == 15 && f[14] == QLatin1String("1"); }, 5000);
    ASSERT_FALSE(line.isEmpty());
    const QStringList f = line.split(';');
    EXPECT_EQ(f[0], a[0]);
    EXPECT_EQ(f[1], a[1]);
    // The time between the two processes counts too. With startSecond 1 and 4300 ms elapsed, the
    // duration must be at least 1 + 4 - 2 = 3, where the 2 allows for rounding and late lines.
    EXPECT_GE(seconds(f[2]), startSecond + sinceStart.elapsed() / 1000 - 2);
    EXPECT_GE(f[5].toLongLong(), up1);
    EXPECT_EQ(settingsValue(QStringLiteral("ACT")), QStringLiteral("0"));

    const qint64 up2 = sendTraffic(30, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& l) { return l.size() == 15 && l[5].toLongLong() >= up1 + up2; }, 5000)
            .isEmpty());
    // Taken before the interface goes, so the time the meter needs to notice the loss does not
    // raise the expected duration.
    const qint64 lasted = startSecond + sinceStart.elapsed() / 1000;
    deleteInterface();
    ASSERT_TRUE(waitFor([this] { return !readLog().empty(); }, 5000));
    const std::vector<LogLine> log = readLog();
    ASSERT_EQ(log.size(), 1u);
    const QStringList& g = log[0].fields;
    ASSERT_EQ(g.size(), 13);
    EXPECT_EQ(g[0], a[0]);
    EXPECT_EQ(g[1], a[1]);
    EXPECT_GE(seconds(g[2]), lasted - 2);
    EXPECT_GE(g[7].toLongLong(), up1 + up2);
    // One overhead allowance covers both processes. With 30000 bytes sent in each, the limit is
    // 68000, and counting the first part twice would give 90000.
    EXPECT_LT(g[7].toLongLong(), up1 + up2 + kOverhead);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), g[7]);

    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(second.waitForExit(5000));
}

TEST_F(MeterTest, AHandOverWhoseLinkDroppedMeanwhileIsCountedAndLoggedOnce)
{
    Meter& first = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList a = waitForConnection();
    ASSERT_EQ(a.size(), 15);
    const qint64 up = sendTraffic(30, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up; }, 5000).isEmpty());
    ASSERT_EQ(runVerb({QStringLiteral("act")}).exitCode, 0);
    ASSERT_TRUE(first.waitForExit(5000));
    ASSERT_EQ(settingsValue(QStringLiteral("ACT")), QStringLiteral("1"));

    // The link goes while the new version is being installed.
    deleteInterface();
    Meter& second = startMeter();
    ASSERT_FALSE(HasFailure());
    // The first process left the connection open, so this log line has to come from the second
    // one, which finds the link already gone.
    ASSERT_TRUE(waitFor([this] { return readLog().size() == 1; }, 5000));
    const QStringList f = readLog()[0].fields;
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0], a[0]);
    EXPECT_EQ(f[1], a[1]);
    EXPECT_GE(f[7].toLongLong(), up);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
    EXPECT_EQ(settingsValue(QStringLiteral("ACT")), QStringLiteral("0"));

    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(second.waitForExit(5000));
    Meter& third = startMeter();
    ASSERT_FALSE(HasFailure());
    // Gives a third start time to log or add the connection again, which it must not do now that
    // ACT is cleared.
    collectLines(1500);
    EXPECT_EQ(readLog().size(), 1u);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(third.waitForExit(5000));
}

TEST_F(MeterTest, AKillRightAfterATakeOverLosesNoneOfTheConnection)
{
    Meter& first = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList a = waitForConnection();
    ASSERT_EQ(a.size(), 15);
    const qint64 up = sendTraffic(30, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up; }, 5000).isEmpty());
    ASSERT_EQ(runVerb({QStringLiteral("act")}).exitCode, 0);
    ASSERT_TRUE(first.waitForExit(5000));

    // The new instance dies as soon as it has taken the connection over, long before its next whole minute.
    Meter& second = startMeter();
    ASSERT_FALSE(HasFailure());
    // ACT going to 0 is the sign that the connection was taken over. The kill follows at once, so
    // the crash backup must already be written when ACT is cleared, or the connection would be in
    // neither record.
    ASSERT_TRUE(waitFor([this] { return settingsValue(QStringLiteral("ACT")) == QLatin1String("0"); }, 5000));
    second.process.kill();
    ASSERT_TRUE(second.waitForExit(5000));
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("1"));
    EXPECT_GE(settingsValue(QStringLiteral("BKP_upload")).toLongLong(), up);

    // Without the interface the third process cannot measure anything itself, so the log line must
    // come from the backup.
    deleteInterface();
    Meter& third = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([this] { return readLog().size() == 1; }, 5000));
    const QStringList f = readLog()[0].fields;
    EXPECT_EQ(f[0], a[0]);
    EXPECT_EQ(f[1], a[1]);
    EXPECT_GE(f[7].toLongLong(), up);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(third.waitForExit(5000));
}

} // namespace
