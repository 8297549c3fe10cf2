#include "monitor/MonitorFixture.h"

#include <cstring>

using namespace tarnivelo;
using namespace tarnivelo::monitor;
using namespace tarnivelo::monitor::testing;

namespace {

const QString kQuestion = QStringLiteral(
    "O Tarnivelo não deverá ser fechado neste momento porque está a decorrer uma ligação. Se o fizer, a ligação "
    "actual será contabilizada parcialmente. Deseja fechar o Tarnivelo agora?\n\n(Nota: Não é necessário fechar "
    "manualmente o Tarnivelo para o actualizar para uma nova versão.)");

class CloseTest : public MonitorTest {
protected:
    // A connection open for `seconds` seconds, with the backup of second 0 on disk.
    Tfprincipal& connectedFor(int seconds)
    {
        prepare();
        table.plug(QStringLiteral("eth0"), 0, 0);
        auto& f = start();
        tick();
        table.counters(3'000, 100);
        tick(seconds);
        return f;
    }
};

TEST_F(CloseTest, NoQuestionWithoutAConnection)
{
    prepare();
    auto& form = start();
    tick();
    EXPECT_TRUE(form.Close());
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(form.isClosed());
}

TEST_F(CloseTest, QuestionAnsweredNoKeepsTheProgramAndTheConnection)
{
    auto& form = connectedFor(30);
    answer = false;
    form.tarnivelo_fechar();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.at(0).caption, QStringLiteral("Tarnivelo"));
    EXPECT_EQ(questions.at(0).text, kQuestion);
    EXPECT_EQ(closedCount, 0);
    EXPECT_FALSE(form.isClosed());
    EXPECT_EQ(diskInt("BKP_sduracao"), 0);

    // The monitor goes on with the same connection.
    tick();
    EXPECT_TRUE(form.connection().connected);
    EXPECT_EQ(form.connection().sduracao, 31u);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(CloseTest, QuestionAnsweredYesWritesTheBackupAndCloses)
{
    auto& form = connectedFor(30);
    answer = true;
    EXPECT_TRUE(form.Close());
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(diskBool("BKP"));
    EXPECT_EQ(diskInt("BKP_sduracao"), 30);
    EXPECT_EQ(diskInt("BKP_download"), 3'000);

    // The next start folds it in and logs it.
    start();
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().at(0).startsWith(QStringLiteral("13-03-2024;10:00:01;00:00:30;")));
}

TEST_F(CloseTest, ForcedCloseAsksNothingAndWritesNoBackup)
{
    auto& form = connectedFor(30);
    form.tarnivelo_ffechar();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(closedCount, 1);
    // Only the backup of the last whole minute is there.
    EXPECT_TRUE(diskBool("BKP"));
    EXPECT_EQ(diskInt("BKP_sduracao"), 0);
    EXPECT_FALSE(diskBool("ACT"));
    // A closed form does not tick any more.
    tick();
    EXPECT_EQ(form.connection().sduracao, 30u);
}

TEST_F(CloseTest, EndOfSessionWritesTheBackupWithoutAsking)
{
    auto& form = connectedFor(30);
    form.EndSession();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(form.forceclose());
    EXPECT_TRUE(diskBool("BKP"));
    EXPECT_EQ(diskInt("BKP_sduracao"), 30);
}

TEST_F(CloseTest, HandOverArrivingWhileTheQuestionIsOpenIsNotAlsoBackedUp)
{
    auto& form = connectedFor(30);
    answer = true;
    onAsk = [&] { form.tarnivelo_act(); };
    form.tarnivelo_fechar();
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(diskBool("ACT"));
    EXPECT_FALSE(diskBool("BKP"));
}

TEST_F(CloseTest, ResetAfterTheCloseDoesNotCountTheConnectionAgain)
{
    prepare([](rules::Settings& s, rules::MonthTotals& t) {
        s.top.diareset = 5;
        t.mur = rules::MonthIndex(QDate(2024, 2, 1));
    });
    now = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    ASSERT_EQ(prompts, 1);
    form.tarnivelo_act();
    resetCallback();
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(diskBool("ACT"));
}

TEST_F(CloseTest, HandOverWritesTheBlockInOneGoAndTheNextInstanceContinues)
{
    prepare([](rules::Settings& s, rules::MonthTotals&) {
        s.tarifario.tempini = 60;
        s.top.AutoExec = {QStringLiteral("D")};
    });
    table.plug(QStringLiteral("eth0"), 1'000'000, 50'000);
    auto& form = start();
    tick();
    EXPECT_EQ(ran, QStringList{QStringLiteral("D")});
    table.counters(1'004'000, 50'600);
    tick(30);
    form.tarnivelo_dados(1);
    form.tarnivelo_dados(1);
    form.tarnivelo_act();

    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(diskBool("ACT"));
    EXPECT_FALSE(diskBool("BKP"));
    EXPECT_EQ(diskInt("ACT_sduracao"), 30);
    EXPECT_EQ(diskInt("ACT_secodur"), 0); // inside the initial period
    EXPECT_EQ(diskInt("ACT_sinicio"), (kBootMs + 300) / 1000 + 1);
    EXPECT_EQ(diskInt("ACT_download"), 4'000);
    EXPECT_EQ(diskInt("ACT_cupload"), 600);
    EXPECT_EQ(diskInt("ACT_idownload"), 1'004'000);
    EXPECT_EQ(diskInt("ACT_envdados"), 2);

    // The new version starts a few seconds later over the same folder.
    ran.clear();
    table.counters(1'005'000, 50'700);
    advance(3);
    auto& next = start();
    const auto& conn = next.connection();
    ASSERT_TRUE(conn.connected);
    EXPECT_EQ(conn.nomlig, QStringLiteral("eth0"));
    EXPECT_EQ(conn.inicio.formatTime(), QStringLiteral("10:00:01"));
    EXPECT_EQ(next.subscribers(), 2);
    EXPECT_TRUE(next.oncedone());
    EXPECT_FALSE(diskBool("ACT"));
    EXPECT_FALSE(diskHas("ACT_sduracao"));

    tick();
    EXPECT_EQ(conn.sduracao, 34u);
    EXPECT_EQ(conn.counted.download, 5'000);
    EXPECT_EQ(conn.c.upload, 700);
    EXPECT_TRUE(ran.isEmpty()); // the start actions are not repeated
    EXPECT_EQ(lines.size(), 1); // the subscribers came along

    table.unplug();
    tick();
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0), QStringLiteral("13-03-2024;10:00:01;00:00:34;0.00;Normal;eth0;5000;700;0;0;0;0;"));
}

TEST_F(CloseTest, HandOverCountsTheEconomicSecondsSoFar)
{
    // A connection that starts in the economic period has its economic stretch from tempini + 1.
    now = QDateTime(QDate(2024, 3, 13), QTime(22, 0, 0));
    prepare([](rules::Settings& s, rules::MonthTotals&) { s.tarifario.tempini = 2; });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    tick(30);
    form.tarnivelo_act();
    EXPECT_EQ(diskInt("ACT_secodur"), 30 - 3);
}

TEST_F(CloseTest, HandOverWithoutAConnectionWritesNothing)
{
    prepare();
    auto& form = start();
    tick();
    form.tarnivelo_act();
    EXPECT_EQ(closedCount, 1);
    EXPECT_FALSE(diskBool("ACT"));
    EXPECT_FALSE(diskHas("ACT_sduracao"));
}

TEST_F(CloseTest, HandOverWhoseConnectionIsGoneIsClosedFromItsFiguresOnce)
{
    prepare([](rules::Settings&, rules::MonthTotals& t) { t.tot.download = 100; });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    table.counters(4'000, 0);
    tick(30);
    form.tarnivelo_act();
    ASSERT_TRUE(diskBool("ACT"));

    // The link dropped while the new version was being installed.
    table.unplug();
    advance(3);
    auto& next = start();
    EXPECT_FALSE(next.connection().connected);
    EXPECT_FALSE(diskBool("ACT"));
    EXPECT_FALSE(diskHas("ACT_download"));
    EXPECT_EQ(next.totals().tot.download, 4'100);
    EXPECT_EQ(next.totals().totdur, 30u);
    EXPECT_EQ(diskInt("totdownload"), 4'100);
    tick();
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("13-03-2024;10:00:01;00:00:30;0.00;Normal;eth0;4000;0;0;0;0;0;")});

    // Started again later: nothing is counted a second time.
    crash();
    auto& third = start();
    EXPECT_EQ(third.totals().tot.download, 4'100);
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(CloseTest, HandOverFromAnotherBootIsClosedFromItsDurationNotContinued)
{
    prepare([](rules::Settings& s, rules::MonthTotals&) { s.tarifario.ppmn = 0.06; });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    table.counters(9'000, 100);
    tick(120);
    form.tarnivelo_act();
    ASSERT_TRUE(diskBool("ACT"));

    // The computer restarted before the new instance ran: its monitor clock began again from zero, below the
    // handed-over start.
    boot = QStringLiteral("0b5e7b1e-0000-4000-8000-000000000002");
    clock = 40'300;
    now = now.addSecs(600);
    auto& next = start();
    EXPECT_FALSE(next.connection().connected);
    EXPECT_EQ(next.totals().totdur, 120u);
    EXPECT_EQ(next.totals().tot.download, 9'000);
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.at(0).startsWith(QStringLiteral("13-03-2024;10:00:01;00:02:00;"))) << log.at(0).toStdString();

    // The interface is still there: the first tick begins a new connection of its own.
    tick();
    EXPECT_TRUE(next.connection().connected);
    EXPECT_EQ(next.connection().sduracao, 0u);
}

TEST_F(CloseTest, TakenOverConnectionIsBackedUpAtOnce)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    table.counters(7'000, 70);
    tick(40);
    form.tarnivelo_act();

    advance(2);
    start();
    EXPECT_TRUE(diskBool("BKP"));
    EXPECT_EQ(diskInt("BKP_sduracao"), 40);
    EXPECT_EQ(diskInt("BKP_download"), 7'000);

    // A crash before the connection's next whole minute loses none of it.
    crash();
    table.unplug();
    start();
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("13-03-2024;10:00:01;00:00:40;0.00;Normal;eth0;7000;70;0;0;0;0;")});
    EXPECT_EQ(diskInt("totdownload"), 7'000);
}

TEST_F(CloseTest, HandedOverConnectionWithoutSubscriberKeyAssumesOne)
{
    prepare();
    table.plug(QStringLiteral("eth0"), 0, 0);
    {
        store::IniFile ini(folder + QStringLiteral("/tarnivelo.ini"));
        ASSERT_TRUE(ini.load());
        ini.writeBool(QStringLiteral("geral"), QStringLiteral("ACT"), true);
        ini.writeInt64(QStringLiteral("geral"), QStringLiteral("ACT_sinicio"), kBootMs / 1000 - 10);
        ini.writeInt64(QStringLiteral("geral"), QStringLiteral("ACT_download"), 70);
        ASSERT_TRUE(ini.flush());
    }
    auto& form = start();
    ASSERT_TRUE(form.connection().connected);
    EXPECT_EQ(form.subscribers(), 1);
    // A c-counter missing from the block starts as its counted twin.
    EXPECT_EQ(form.connection().c.download, 70);
}

// A full disk while a connection ends: the monitor tells of it once, not once a second, shows no box itself
// (a box inside the tick would hold the count until answered), and writes the connection as it was the moment
// the disk takes writes again.
TEST_F(CloseTest, RefusedWritesAreToldOnceAndTheConnectionIsWrittenWhenTheDiskTakesWritesAgain)
{
    testsupport::SmallDisk disk;
    if (const QString why = prepareOnSmallDisk(disk); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    start();
    tick();
    table.counters(5'000, 500);
    tick(30);

    ASSERT_TRUE(disk.fill());
    table.unplug();
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_TRUE(owedErrors.empty());
    ASSERT_EQ(refusedWrites.size(), 1);
    EXPECT_TRUE(refusedWrites[0].contains(QStringLiteral("\"tarnivelo.ini\""))) << refusedWrites[0].toStdString();
    EXPECT_TRUE(refusedWrites[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));

    ASSERT_TRUE(disk.release());
    tick();
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("13-03-2024;10:00:01;00:00:30;0.00;Normal;eth0;5000;500;0;0;0;0;")});
    EXPECT_EQ(diskInt("totdownload"), 5'000);
    EXPECT_FALSE(diskBool("BKP"));
    tick();
    EXPECT_EQ(refusedWrites.size(), 1);
}

// A read-only folder through a connection's minute backups: every second is still counted and published, and
// the connection that spans the fault is logged whole once writes work again.
TEST_F(CloseTest, AConnectionThatSpansARefusedBackupIsCountedEverySecondAndLoggedWhole)
{
    testsupport::SmallDisk disk;
    if (const QString why = prepareOnSmallDisk(disk); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    start();
    form->tarnivelo_dados(1);
    tick();
    table.counters(1'000, 100);
    tick(10);

    ASSERT_TRUE(disk.setReadOnly(true));
    lines.clear();
    for (int second = 1; second <= 75; ++second) {
        table.counters(1'000 + second * 10'000, 100 + second * 1'000);
        tick();
    }
    // One data line a second throughout, the connection's duration moving by one each time.
    ASSERT_EQ(lines.size(), 75);
    EXPECT_EQ(refusedWrites.size(), 1);
    EXPECT_TRUE(owedErrors.empty());

    ASSERT_TRUE(disk.setReadOnly(false));
    tick();
    table.unplug();
    tick();
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("13-03-2024;10:00:01;00:01:26;0.00;Normal;eth0;751000;75100;0;0;0;0;")});
    EXPECT_EQ(diskInt("totdownload"), 751'000);
    EXPECT_EQ(diskInt("totupload"), 75'100);
    EXPECT_EQ(diskInt("totdur"), 86);
}

} // namespace
