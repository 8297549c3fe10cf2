// The meter at the end of a desktop session, as the session manager drives it over XSMP: the log-off's query
// changes nothing, a cancelled log-off leaves the meter counting, and the session's real end backs the open
// connection up exactly as SIGTERM does.

#include "XsmpManager.h"
#include "desktop/DesktopSession.h"
#include "e2e/MeterFixture.h"

#include <QStandardPaths>

#include <X11/SM/SM.h>

using namespace tarnivelo;
using namespace tarnivelo::desktop;

namespace {

const QString kQuestionMark = QStringLiteral("[pergunta]");

class SessionManagerTest : public e2e::MeterTest {
protected:
    void SetUp() override
    {
        e2e::MeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            GTEST_SKIP() << "Xvfb is missing (scripts/setup installs it)";
        }
    }

    // The data line of the open connection that started at `start` once its upload reaches `upload`.
    QStringList waitForUpload(const QStringList& start, qint64 upload)
    {
        const QString line = waitForLine(
            [&](const QStringList& f) {
                return f.size() == 15 && f[14] == QLatin1String("1") && f[0] == start[0] && f[1] == start[1] &&
                       f[5].toLongLong() >= upload;
            },
            5000);
        EXPECT_FALSE(line.isEmpty()) << "the connection did not count " << upload << " bytes sent";
        return line.split(QLatin1Char(';'));
    }
};

TEST_F(SessionManagerTest, TheQueryChangesNothingACancelKeepsCountingAndTheEndBacksTheConnectionUpOnce)
{
    XDisplay x;
    ASSERT_TRUE(x.start());
    XsmpManager manager;
    QString error;
    ASSERT_TRUE(manager.listen(&error)) << error.toStdString();

    QProcessEnvironment desktop = x.environment();
    desktop.insert(QStringLiteral("SESSION_MANAGER"), manager.networkIds());
    // No authority file: the manager lets local clients in by their host alone.
    desktop.insert(QStringLiteral("ICEAUTHORITY"), m_root.filePath(QStringLiteral("iceauthority")));
    e2e::Meter& meter = startMeter(desktop);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return manager.clientCount() == 1 && manager.client(0).registered; }, 15'000))
        << "the program never joined the session; errors: " << meter.errors().toStdString()
        << manager.errors().join(' ').toStdString();

    const QStringList start = waitForConnection();
    ASSERT_EQ(start.size(), 15);
    qint64 sent = sendTraffic(30, 1000);
    ASSERT_EQ(waitForUpload(start, sent).size(), 15);

    // The log-off asks first: the meter agrees at once, without a question to the user, and goes on as before.
    manager.saveYourself(0, true);
    ASSERT_TRUE(waitFor([&] { return manager.client(0).saveYourselfDone == 1; }, 10'000))
        << "no answer to the log-off's query; errors: " << meter.errors().toStdString();
    EXPECT_TRUE(manager.client(0).lastSaveSucceeded);
    EXPECT_EQ(manager.client(0).interactRequests, 0);
    // Started by the desktop's autostart entry, the meter asks not to be restored at the next login as well.
    const auto& properties = manager.client(0).properties;
    ASSERT_EQ(properties.count(QStringLiteral(SmRestartStyleHint)), 1u);
    EXPECT_EQ(properties.at(QStringLiteral(SmRestartStyleHint)), QStringList{QString::number(SmRestartNever)});
    sent += sendTraffic(30, 1000);
    const QStringList queried = waitForUpload(start, sent);
    ASSERT_EQ(queried.size(), 15);
    EXPECT_TRUE(meter.running());
    EXPECT_EQ(ownerPid(), meter.pid());
    EXPECT_TRUE(readLog().empty());
    EXPECT_NE(settingsValue(QStringLiteral("ACT")), QStringLiteral("1"));

    // The user cancels the log-off: the same connection goes on counting.
    manager.shutdownCancelled(0);
    collectLines(1500);
    sent += sendTraffic(30, 1000);
    const QStringList cancelled = waitForUpload(start, sent);
    ASSERT_EQ(cancelled.size(), 15);
    EXPECT_GT(seconds(cancelled[2]), seconds(queried[2]));
    EXPECT_TRUE(meter.running());
    EXPECT_EQ(ownerPid(), meter.pid());
    EXPECT_TRUE(readLog().empty());

    // A log-off that goes through: the query again, then the end of the session.
    manager.saveYourself(0, true);
    ASSERT_TRUE(waitFor([&] { return manager.client(0).saveYourselfDone == 2; }, 10'000));
    EXPECT_TRUE(manager.client(0).lastSaveSucceeded);
    EXPECT_TRUE(meter.running());
    const QStringList last = waitForUpload(start, sent);
    ASSERT_EQ(last.size(), 15);
    manager.die(0);
    ASSERT_TRUE(meter.waitForExit(10'000)) << "the program outlived the session";
    EXPECT_EQ(meter.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return manager.client(0).closedConnection; }, 5000))
        << "the program left the session without saying goodbye";
    EXPECT_FALSE(meter.errors().contains(kQuestionMark)) << meter.errors().toStdString();

    // Backed up as it stood, not logged yet: the next start folds it in.
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("1"));
    const QString backupUpload = settingsValue(QStringLiteral("BKP_upload"));
    EXPECT_GE(backupUpload.toLongLong(), last[5].toLongLong());
    EXPECT_GE(settingsValue(QStringLiteral("BKP_sduracao")).toLongLong(), seconds(last[2]));
    EXPECT_TRUE(readLog().empty());

    e2e::Meter& next = startMeter();
    ASSERT_EQ(ownerPid(), next.pid());
    const QStringList fresh = waitForConnection();
    ASSERT_EQ(fresh.size(), 15);
    EXPECT_NE(fresh[0] + fresh[1], start[0] + start[1]);
    collectLines(1500);
    const std::vector<e2e::LogLine> log = readLog();
    ASSERT_EQ(log.size(), 1u);
    const QStringList& f = log[0].fields;
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0], start[0]);
    EXPECT_EQ(f[1], start[1]);
    EXPECT_EQ(f[5], m_veth);
    EXPECT_EQ(f[7], backupUpload);
    EXPECT_EQ(settingsValue(QStringLiteral("totupload")), f[7]);
    EXPECT_EQ(settingsValue(QStringLiteral("totdur")).toLongLong(), seconds(f[2]));

    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(next.waitForExit(5000));
}

} // namespace
