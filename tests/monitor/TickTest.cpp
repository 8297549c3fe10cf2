/*
 * Runs the monitor form tick by tick against a scripted interface table and hand-driven clocks,
 * and checks the connection, the month totals, the settings file and the log after each step. Most
 * tests write settings with prepare, plug an interface, call start and then tick; a connection
 * opens at a tick, not at start. Wall time dates a connection while the millisecond clock measures
 * its length, so a test that moves them by hand has to move both. The last test swaps the
 * hand-driven clock for a real event loop and timer.
 */
#include "monitor/MonitorFixture.h"

#include "rules/Calendar.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace tarnivelo;
using namespace tarnivelo::monitor;
using namespace tarnivelo::monitor::testing;

namespace {

TEST_F(MonitorTest, ConnectionStartsAtFirstTickAndCountsBytesAndSeconds)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 10'000, 4'000);
    auto& form = start();
    EXPECT_FALSE(form.connection().connected);

    tick();
    // The reference is held across the later ticks, so the checks below read the form's live
    // connection and not a snapshot.
    const auto& conn = form.connection();
    ASSERT_TRUE(conn.connected);
    EXPECT_EQ(conn.nomlig, QStringLiteral("eth0"));
    EXPECT_EQ(conn.inicio.formatDate(), QStringLiteral("13-03-2024"));
    EXPECT_EQ(conn.inicio.formatTime(), QStringLiteral("10:00:01"));
    EXPECT_EQ(conn.sduracao, 0u);
    // The readings at the start are the zero: what the interface counted before is not this connection's.
    EXPECT_EQ(conn.counted.download, 0);

    // Table readings are running totals, not increments: 12,500 - 10,000 gives 2,500 down and
    // 4,300 - 4,000 gives 300 up.
    table.counters(12'500, 4'300);
    tick();
    EXPECT_EQ(conn.sduracao, 1u);
    EXPECT_EQ(conn.counted.download, 2'500);
    EXPECT_EQ(conn.counted.upload, 300);
    EXPECT_EQ(conn.c.download, 2'500);

    // Seconds are taken from the clock, not counted ticks: a late tick still gives the right duration.
    table.counters(13'000, 4'300);
    tick(5);
    EXPECT_EQ(conn.sduracao, 6u);
    EXPECT_EQ(conn.counted.download, 3'000);
}

TEST_F(MonitorTest, TickWithinTheSameSecondDoesNothing)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    table.counters(500, 0);
    clock += 600; // still the same whole second
    form.TimerTimer();
    EXPECT_EQ(form.connection().counted.download, 0);
    // 600 + 400 ms make one full second, so this call lands in a new second. The 500 bytes that
    // the skipped tick left alone are counted now, not lost. Wall time is moved by hand because
    // the test calls TimerTimer directly.
    clock += 400;
    now = now.addSecs(1);
    form.TimerTimer();
    EXPECT_EQ(form.connection().counted.download, 500);
}

TEST_F(MonitorTest, InterfaceGoneEndsTheConnectionWithOneLogLineAndVoidsTheBackup)
{
    // A month total that is not zero shows that the end of a connection adds to it: 1,000 + 7,000
    // = 8,000.
    prepare([](rules::Settings&, rules::MonthTotals& totals) { totals.tot.download = 1'000; });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    EXPECT_TRUE(diskBool("BKP")); // the backup of second 0
    table.counters(7'000, 300);
    tick(3);
    table.unplug();
    tick();

    EXPECT_FALSE(form.connection().connected);
    EXPECT_EQ(form.connection().vdown, 0u);
    EXPECT_EQ(form.totals().tot.download, 8'000);
    // The tick that finds the interface gone adds no time, so the duration stays at the 3 seconds
    // of the last tick that still saw it.
    EXPECT_EQ(form.totals().totdur, 3u);
    EXPECT_FALSE(diskBool("BKP"));
    EXPECT_EQ(diskInt("totdownload"), 8'000);

    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    const QStringList fields = log.at(0).split(QLatin1Char(';'));
    // Twelve values, each closed by a semicolon, split into 13 parts: split keeps empty parts, and
    // the last one is empty.
    ASSERT_EQ(fields.size(), 13);
    EXPECT_EQ(fields.at(0), QStringLiteral("13-03-2024"));
    EXPECT_EQ(fields.at(1), QStringLiteral("10:00:01"));
    EXPECT_EQ(fields.at(2), QStringLiteral("00:00:03"));
    EXPECT_EQ(fields.at(5), QStringLiteral("eth0"));
    EXPECT_EQ(fields.at(6), QStringLiteral("7000"));
    EXPECT_EQ(fields.at(7), QStringLiteral("300"));

    // Idle ticks log nothing more.
    tick();
    tick();
    EXPECT_EQ(logLines().size(), 1);
    // Ending an already ended connection does not log it again.
    form.EndConnection();
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_EQ(form.totals().tot.download, 8'000);
}

TEST_F(MonitorTest, BackupIsWrittenEverySixtySecondsWithTheFigures)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    start();
    tick();
    EXPECT_TRUE(diskBool("BKP"));
    EXPECT_EQ(diskInt("BKP_sduracao"), 0);

    table.counters(1'000, 10);
    // This tick stands at second 59, one short of the next backup, so the file must still hold the
    // zeros of second 0 although 1,000 bytes have been counted.
    tick(59);
    EXPECT_EQ(diskInt("BKP_sduracao"), 0);
    EXPECT_EQ(diskInt("BKP_download"), 0);

    table.counters(5'000, 20);
    tick();
    EXPECT_TRUE(diskBool("BKP"));
    EXPECT_EQ(diskInt("BKP_sduracao"), 60);
    EXPECT_EQ(diskInt("BKP_download"), 5'000);
    EXPECT_EQ(diskInt("BKP_cupload"), 20);
    EXPECT_EQ(disk().readString(QStringLiteral("geral"), QStringLiteral("BKP_nomlig")), QStringLiteral("eth0"));

    // The interval runs on from the last backup: 60 + 60 = 120.
    tick(60);
    EXPECT_EQ(diskInt("BKP_sduracao"), 120);
}

TEST_F(MonitorTest, CrashBackupIsFoldedInOnceAndTheStillPresentInterfaceStartsANewConnection)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    start();
    tick();
    table.counters(9'000, 900);
    tick(60);
    tick(20); // the last 20 seconds are lost with the crash
    crash();

    advance(5);
    auto& form = start();
    // Logged at start with the figures of the last backup.
    QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.at(0).startsWith(QStringLiteral("13-03-2024;10:00:01;00:01:00;")));
    EXPECT_EQ(form.totals().tot.download, 9'000);
    EXPECT_EQ(form.totals().totdur, 60u);
    EXPECT_FALSE(diskBool("BKP"));
    EXPECT_FALSE(form.connection().connected);

    tick();
    ASSERT_TRUE(form.connection().connected);
    // The first connection began at 10:00:01; 60 + 20 seconds of ticks, 5 seconds of downtime and
    // this tick lead to 10:01:27. The new connection takes its own start and zero point and
    // inherits nothing from the backup.
    EXPECT_EQ(form.connection().inicio.formatTime(), QStringLiteral("10:01:27"));
    EXPECT_EQ(form.connection().sduracao, 0u);
    EXPECT_EQ(form.connection().counted.download, 0);

    // This connection ends at the tick after the one that opened it and still gets a log line,
    // which makes two with the line folded in from the backup.
    table.unplug();
    tick();
    EXPECT_EQ(logLines().size(), 2);
    // Another start finds nothing more to fold in.
    form.tarnivelo_ffechar();
    advance(5);
    start();
    EXPECT_EQ(logLines().size(), 2);
}

TEST_F(MonitorTest, StartActionsFollowTheirPrefixes)
{
    // Expected actions are listed without their prefix, as they arrive in `ran`. In these cases
    // "once?" runs only with the first connection after the start, "hh?" only while traffic is not
    // counted, an action without prefix at both connections, and "no?" at neither. The empty entry
    // must run nothing.
    struct Case {
        const char* name;
        bool countedNow; // traffic counted at the start of the connections
        QStringList firstConnection;
        QStringList secondConnection;
    };
    const std::vector<Case> cases{
        {"traffic counted", true, {"A", "D"}, {"D"}},
        {"traffic not counted", false, {"A", "C", "D"}, {"C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder(QLatin1String(c.name));
        ran.clear();
        prepare([&](rules::Settings& s, rules::MonthTotals&) {
            s.top.AutoExec = {QStringLiteral("once?A"), QStringLiteral("no?B"), QStringLiteral("hh?C"),
                              QStringLiteral("D"), QString()};
            if (!c.countedNow) {
                // A no-count window around the morning.
                s.top.nctp = true;
                // The hours are decimal, and the test's clock stands just after 10:00, between 9.0
                // and 11.0.
                s.top.hinct = 9.0;
                s.top.hfnct = 11.0;
            }
        });
        table.plug(QStringLiteral("eth0"), 0, 0);
        start();
        tick();
        EXPECT_EQ(ran, c.firstConnection);
        tick();
        EXPECT_EQ(ran, c.firstConnection); // once per connection

        table.unplug();
        tick();
        table.plug(QStringLiteral("eth0"), 0, 0);
        // Cleared so that the list holds only what the second connection runs; "A" must be missing
        // from it.
        ran.clear();
        tick();
        EXPECT_EQ(ran, c.secondConnection);
        form.reset();
    }
}

TEST_F(MonitorTest, MonthTrafficCostFollowsEveryTick)
{
    prepare([](rules::Settings& s, rules::MonthTotals&) {
        // The cost goes by started blocks of 1,048,576 bytes at 0.5 each: 1 byte costs 0.5, a
        // block filled exactly still costs 0.5, and one byte more starts a second block and makes
        // it 1.0.
        s.top.trafbloco = 1'048'576;
        s.top.trafinctot = 0;
        s.top.trafadtot = 0.5;
    });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    EXPECT_DOUBLE_EQ(form.totals().custotraf, 0.0);
    table.counters(1, 0);
    tick();
    EXPECT_DOUBLE_EQ(form.totals().custotraf, 0.5);
    table.counters(1'048'576, 0);
    tick();
    EXPECT_DOUBLE_EQ(form.totals().custotraf, 0.5);
    table.counters(1'048'577, 0);
    tick();
    EXPECT_DOUBLE_EQ(form.totals().custotraf, 1.0);
    // After the end the same bytes are in the month totals and still cost the same.
    table.unplug();
    tick();
    EXPECT_DOUBLE_EQ(form.totals().custotraf, 1.0);
}

TEST_F(MonitorTest, FirstRunAsksToReviewTheOptionsOnce)
{
    // The message waits for the first tick and is not shown by start itself; that tick also clears
    // the first-run flag, so the second tick has nothing to show.
    auto& form = start(); // no settings file at all
    EXPECT_TRUE(form.firstrun());
    EXPECT_TRUE(owedInfos.empty());
    tick();
    ASSERT_EQ(owedInfos.size(), 1u);
    EXPECT_EQ(owedInfos.at(0).caption, QStringLiteral("Tarnivelo"));
    EXPECT_EQ(owedInfos.at(0).text, QStringLiteral("Por favor reveja as opções."));
    EXPECT_FALSE(form.firstrun());
    tick();
    EXPECT_EQ(owedInfos.size(), 1u);
    // The file written at start is no longer a first run.
    form.tarnivelo_ffechar();
    auto& again = start();
    EXPECT_FALSE(again.firstrun());
}

TEST_F(MonitorTest, NoTickRunsWhileABoxOfATickIsOpen)
{
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    form.settings().top.placa = QStringLiteral("eth0");
    int nested = 0;
    // Without a settings file the first tick shows the first-run message, and this hook runs
    // inside that tick. Its two ticks move the clocks on, but the form must ignore them, or the
    // connection would open at a later second.
    onOwedInfo = [&] {
        // The timer keeps firing while the box is open.
        ++nested;
        tick();
        tick();
    };
    tick();
    EXPECT_EQ(nested, 1);
    // The outer tick went on after the box and opened the connection at its own second.
    ASSERT_TRUE(form.connection().connected);
    EXPECT_EQ(form.connection().inicio.formatTime(), QStringLiteral("10:00:01"));
    EXPECT_EQ(form.connection().sinicio, (kBootMs + 300) / 1000 + 1);
    // The connection opened at second 1, the two ignored ticks moved the clock to 3 and this one
    // stands at 4: 4 - 1 = 3 seconds.
    tick();
    EXPECT_EQ(form.connection().sduracao, 3u);
}

TEST_F(MonitorTest, FailingStepDoesNotStopTheMonitor)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    table.throwOnce = true;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture and needs a
    // static list. The list outlives the test body, hence the clear for repeated runs.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            // The category check keeps warnings from elsewhere out of the list, which must hold
            // exactly one.
            if (type == QtWarningMsg && QByteArrayView(context.category) == "tarnivelo.monitor") {
                warnings.append(text);
            }
        });
    tick();
    // Put back before the assertions, since a failing ASSERT leaves the test at once and would
    // keep the handler installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(form.connection().connected);
    // What was swallowed is still told to a developer.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("table read failed"))) << warnings[0].toStdString();
    tick();
    EXPECT_TRUE(form.connection().connected);
}

TEST_F(MonitorTest, ResetPromptIsOfferedOncePerRun)
{
    struct Case {
        QDate murMonth;
        QDate today;
        bool prompt;
    };
    // With the reset day on the 5th, a month recorded as February falls due on 5 March. One
    // recorded as January was already due on 5 February, so 3 March is past it.
    const std::vector<Case> cases{
        {QDate(2024, 2, 1), QDate(2024, 3, 3), false}, // before the reset day, February still running
        {QDate(2024, 2, 1), QDate(2024, 3, 5), true},  // the reset day
        {QDate(2024, 1, 1), QDate(2024, 3, 3), true},  // the February reset was missed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        freshFolder(c.today.toString(Qt::ISODate));
        prompts = 0;
        prepare([&](rules::Settings& s, rules::MonthTotals& t) {
            s.top.diareset = 5;
            t.mur = rules::MonthIndex(c.murMonth);
        });
        now = QDateTime(c.today, QTime(12, 0));
        start();
        tick();
        EXPECT_EQ(prompts, c.prompt ? 1 : 0);
        tick();
        tick();
        EXPECT_EQ(prompts, c.prompt ? 1 : 0);
        // A new run offers it again, since "Não" leaves the reset due.
        form->tarnivelo_ffechar();
        start();
        tick();
        // Each run offers the prompt once, so a second run makes two where the reset is due and
        // leaves zero where it is not.
        EXPECT_EQ(prompts, c.prompt ? 2 : 0);
        form.reset();
    }
}

TEST_F(MonitorTest, ResetFromThePromptEndsTheConnectionFirstThenLogsTheMonth)
{
    prepare([](rules::Settings& s, rules::MonthTotals& t) {
        s.top.diareset = 5;
        t.mur = rules::MonthIndex(QDate(2024, 2, 1));
        t.tot.download = 1'000;
    });
    now = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    ASSERT_EQ(prompts, 1);
    ASSERT_TRUE(form.connection().connected);
    table.counters(200, 0);
    tick();

    // The order matters: the connection ends first, so its 200 bytes and 1 second go into the
    // month being closed. That gives 1,000 + 200 = 1,200 in the totals line, which comes after the
    // connection's own line.
    resetCallback(); // the countdown ran out
    EXPECT_FALSE(form.connection().connected);
    EXPECT_EQ(form.totals().tot.download, 0);
    EXPECT_EQ(form.totals().mur, rules::MonthIndex(QDate(2024, 3, 1)));
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.at(0).startsWith(QStringLiteral("05-03-2024;12:00:01;00:00:01;")));
    EXPECT_TRUE(log.at(1).startsWith(QStringLiteral("#totais;00:00:01;")));
    EXPECT_TRUE(log.at(1).contains(QStringLiteral(";1200;")));

    // The interface is still there: a new connection for the new month.
    tick();
    EXPECT_TRUE(form.connection().connected);
    EXPECT_EQ(form.connection().sduracao, 0u);
}

TEST_F(MonitorTest, RaisedSpeedScaleIsWrittenToTheFile)
{
    prepare([](rules::Settings& s, rules::MonthTotals&) {
        s.top.mvauto = true;
        s.top.tempactmv = 1;
        s.top.maxvdown = 5120;
    });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    tick();
    table.counters(100'000, 0);
    tick();
    EXPECT_GT(form.settings().top.maxvdown, 5120u);
    // Read from disk with the form still open: the raised scale is saved during the ticks and does
    // not wait for the close. Only the download counter moved, so the upload scale keeps its 5120.
    EXPECT_EQ(diskInt("maxvdown"), qint64(form.settings().top.maxvdown));
    EXPECT_EQ(diskInt("maxvup"), 5120);
}

TEST_F(MonitorTest, TimerTicksShortlyAfterEachWholeSecond)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    QElapsedTimer elapsed;
    elapsed.start();
    class ElapsedClock : public rules::Clock {
    public:
        explicit ElapsedClock(const QElapsedTimer& elapsed) : m_elapsed(elapsed) {}
        QDateTime now() const override { return QDateTime(QDate(2024, 3, 13), QTime(10, 0)); }
        // The clock starts 700 ms into a second, so the first whole second comes 300 ms after the
        // start. Wall time stands still here, which is harmless to the duration because that is
        // measured with this value.
        qint64 monitorMs() const override { return kBootMs + 700 + m_elapsed.elapsed(); }

    private:
        const QElapsedTimer& m_elapsed;
    };
    // Declared before the form, which keeps a pointer to it, so that it is destroyed after the
    // form.
    const ElapsedClock realTime(elapsed);
    auto s = seams();
    s.startTimer = true;
    s.clock = &realTime;
    Tfprincipal form(s);
    form.FormCreate();

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The 10-second limit ends the loop if the timer never ticks, so the test fails at the
        // checks below and does not hang.
        if (form.connection().sduracao >= 2 || elapsed.elapsed() > 10'000) {
            loop.quit();
        }
    });
    poll.start(20);
    loop.exec();
    EXPECT_TRUE(form.connection().connected);
    EXPECT_GE(form.connection().sduracao, 2u);
    // The connection opened in the first second after the start, at the first whole second.
    EXPECT_EQ(form.connection().sinicio, (kBootMs + 1000) / 1000);

    form.tarnivelo_ffechar();
    // No tick after the close.
    const quint32 last = form.connection().sduracao;
    QTimer::singleShot(1300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(form.connection().sduracao, last);
}

} // namespace
