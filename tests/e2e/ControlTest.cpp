#include "MeterFixture.h"

#include "rules/Cp1252.h"

#include <QFile>

using namespace tarnivelo::e2e;

namespace {

const QString kQuestionMark = QStringLiteral("[pergunta]");
const QString kCloseQuestion = QStringLiteral("O Tarnivelo não deverá ser fechado neste momento porque está a decorrer "
                                              "uma ligação.");
const QString kRemovalQuestion = QStringLiteral("Deseja remover os ficheiros de configuração e registo de ligações?");
const QString kAlreadyRunning = QStringLiteral("O Tarnivelo já se encontra em execução.");

TEST_F(MeterTest, FecharAsksWhileAConnectionIsOpen)
{
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);

    // "No": the program stays, and the verb gives up after its ten seconds of waiting.
    const VerbResult no = runVerb({QStringLiteral("fechar")});
    EXPECT_TRUE(no.finished);
    EXPECT_EQ(no.exitCode, 0);
    EXPECT_GE(no.elapsedMs, 9000);
    EXPECT_TRUE(meter.running());
    EXPECT_EQ(ownerPid(), meter.pid());
    EXPECT_TRUE(meter.errors().contains(kCloseQuestion)) << meter.errors().toStdString();

    // "Yes": it closes, and leaves the connection in the crash backup as it was at the close.
    setAnswer(QStringLiteral("yes"));
    const VerbResult yes = runVerb({QStringLiteral("/fechar")});
    EXPECT_EQ(yes.exitCode, 0);
    EXPECT_LT(yes.elapsedMs, 5000);
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_EQ(meter.errors().count(kQuestionMark), 2);
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("1"));
    EXPECT_GE(settingsValue(QStringLiteral("BKP_sduracao")).toLongLong(), 9);
}

TEST_F(MeterTest, WithoutAConnectionVerbsActAtOnceAndASecondStartIsTurnedAway)
{
    deleteInterface();
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());

    // A second start says so and ends; the first keeps the name. A lone "-" is no verb: it gets as far.
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("-")}}) {
        Meter& other = startMeter({}, arguments, false);
        ASSERT_TRUE(other.waitForExit(10'000));
        EXPECT_EQ(other.process.exitCode(), 0);
        EXPECT_TRUE(other.errors().contains(kAlreadyRunning)) << other.errors().toStdString();
        EXPECT_EQ(ownerPid(), meter.pid());
    }

    // Not verbs: nothing is sent, nothing waits, no second monitor starts.
    for (const QString& argument : {QStringLiteral("FECHAR"), QStringLiteral("sair"), QStringLiteral("--fechar")}) {
        const VerbResult r = runVerb({argument}, 10'000);
        EXPECT_TRUE(r.finished) << argument.toStdString();
        EXPECT_EQ(r.exitCode, 0) << argument.toStdString();
        EXPECT_LT(r.elapsedMs, 3000) << argument.toStdString();
        EXPECT_FALSE(r.errors.contains(kAlreadyRunning)) << argument.toStdString();
    }
    EXPECT_TRUE(meter.running());
    EXPECT_EQ(ownerPid(), meter.pid());

    // No connection, no question.
    const VerbResult close = runVerb({QStringLiteral("-fechar")});
    EXPECT_EQ(close.exitCode, 0);
    EXPECT_LT(close.elapsedMs, 5000);
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_FALSE(meter.errors().contains(kQuestionMark)) << meter.errors().toStdString();
    EXPECT_EQ(ownerPid(), 0);
}

TEST_F(MeterTest, FfecharClosesAtOnceWithoutQuestionOrFreshBackup)
{
    // A question, were one asked, would be answered at once: the test sees it on standard error.
    setAnswer(QStringLiteral("yes"));
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    collectLines(2500);

    const VerbResult r = runVerb({QStringLiteral("ffechar")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_LT(r.elapsedMs, 5000);
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_FALSE(meter.errors().contains(kQuestionMark)) << meter.errors().toStdString();
    // What the next start folds in is the backup of the connection's first second, not one made at the close.
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("1"));
    EXPECT_EQ(settingsValue(QStringLiteral("BKP_sduracao")), QStringLiteral("0"));
}

TEST_F(MeterTest, UninstRemovesBothFilesOnlyOnYesAndOnlyOnceTheInstanceIsGone)
{
    {
        QFile log(dataFile(QStringLiteral("registo.dat")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(tarnivelo::rules::Cp1252::encode(
            QStringLiteral("01-03-2025;10:00:00;00:10:00;0.00;Normal;eth0;1000;100;0;0;0;0;")));
    }
    const QString ini = dataFile(QStringLiteral("tarnivelo.ini"));
    const QString log = dataFile(QStringLiteral("registo.dat"));

    // No instance: the question comes at once; "no" removes nothing.
    const VerbResult no = runVerb({QStringLiteral("uninst")});
    EXPECT_EQ(no.exitCode, 0);
    EXPECT_LT(no.elapsedMs, 3000);
    EXPECT_TRUE(no.errors.contains(kRemovalQuestion)) << no.errors.toStdString();
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_TRUE(QFile::exists(log));

    // A running instance with a connection is closed without its own question, then the files go.
    setAnswer(QStringLiteral("yes"));
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);
    const VerbResult yes = runVerb({QStringLiteral("-uninst")});
    EXPECT_EQ(yes.exitCode, 0);
    EXPECT_LT(yes.elapsedMs, 8000);
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_FALSE(meter.errors().contains(kQuestionMark)) << meter.errors().toStdString();
    EXPECT_TRUE(yes.errors.contains(kRemovalQuestion)) << yes.errors.toStdString();
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(MeterTest, UninstWithoutADisplayReachesTheInstanceAndExitsCleanly)
{
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);

    // A terminal with no desktop at all: no X display, no Wayland, Qt's default platform.
    QProcessEnvironment noDisplay;
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
    noDisplay.insert(QStringLiteral("DISPLAY"), QString());
    noDisplay.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    setAnswer(QStringLiteral("no"));
    const VerbResult uninst = runVerb({QStringLiteral("uninst")}, 15'000, noDisplay);
    EXPECT_EQ(uninst.exitCode, 0) << uninst.errors.toStdString();
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_TRUE(uninst.errors.contains(kRemovalQuestion)) << uninst.errors.toStdString();
    EXPECT_TRUE(QFile::exists(dataFile(QStringLiteral("tarnivelo.ini"))));
}

TEST_F(MeterTest, AStartThatCannotReachTheBusIsTurnedAwayByTheInstanceOnIt)
{
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);

    // Another terminal or a cron job without the session's bus.
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_noBusAddress);
    Meter& second = startMeter(noBus, {}, false);
    ASSERT_TRUE(second.waitForExit(10'000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.errors().contains(kAlreadyRunning)) << second.errors().toStdString();
    EXPECT_TRUE(meter.running());

    // Nor does its uninst offer to delete the running instance's files.
    setAnswer(QStringLiteral("yes"));
    const VerbResult uninst = runVerb({QStringLiteral("uninst")}, 15'000, noBus);
    EXPECT_EQ(uninst.exitCode, 0);
    EXPECT_FALSE(uninst.errors.contains(kRemovalQuestion)) << uninst.errors.toStdString();
    EXPECT_TRUE(QFile::exists(dataFile(QStringLiteral("tarnivelo.ini"))));
}

TEST_F(MeterTest, WithoutASessionBusALockFileStandsInAndTermSavesTheConnection)
{
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_noBusAddress);
    Meter& meter = startMeter(noBus, {}, false);
    ASSERT_FALSE(HasFailure());
    // It monitors all the same: the first tick of the connection backs it up.
    ASSERT_TRUE(waitFor([this] { return settingsValue(QStringLiteral("BKP")) == QLatin1String("1"); }, 8000))
        << meter.errors().toStdString();
    EXPECT_EQ(ownerPid(), 0);

    Meter& second = startMeter(noBus, {}, false);
    ASSERT_TRUE(second.waitForExit(10'000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.errors().contains(kAlreadyRunning)) << second.errors().toStdString();

    const VerbResult close = runVerb({QStringLiteral("fechar")}, 10'000, noBus);
    EXPECT_EQ(close.exitCode, 0);
    EXPECT_LT(close.elapsedMs, 3000);
    EXPECT_TRUE(close.errors.contains(QStringLiteral("não é possível contactar"))) << close.errors.toStdString();
    EXPECT_TRUE(meter.running());

    // The instance holds the lock: its files are not offered for removal.
    setAnswer(QStringLiteral("yes"));
    const VerbResult uninst = runVerb({QStringLiteral("uninst")}, 10'000, noBus);
    EXPECT_EQ(uninst.exitCode, 0);
    EXPECT_FALSE(uninst.errors.contains(kRemovalQuestion)) << uninst.errors.toStdString();
    EXPECT_TRUE(QFile::exists(dataFile(QStringLiteral("tarnivelo.ini"))));

    // The end of the session: the connection is backed up as it stands, and nothing is asked.
    collectLines(3000);
    meter.process.terminate();
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(meter.process.exitCode(), 0);
    EXPECT_FALSE(meter.errors().contains(kQuestionMark)) << meter.errors().toStdString();
    EXPECT_EQ(settingsValue(QStringLiteral("BKP")), QStringLiteral("1"));
    EXPECT_GE(settingsValue(QStringLiteral("BKP_sduracao")).toLongLong(), 2);
}

TEST_F(MeterTest, ActWithoutAConnectionClosesAndHandsNothingOver)
{
    deleteInterface();
    Meter& first = startMeter();
    ASSERT_FALSE(HasFailure());
    collectLines(1200);
    const VerbResult act = runVerb({QStringLiteral("act")});
    EXPECT_EQ(act.exitCode, 0);
    EXPECT_LT(act.elapsedMs, 5000);
    ASSERT_TRUE(first.waitForExit(5000));
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_FALSE(first.errors().contains(kQuestionMark)) << first.errors().toStdString();
    EXPECT_NE(settingsValue(QStringLiteral("ACT")), QStringLiteral("1"));

    Meter& second = startMeter();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(callDados(1));
    const QStringList lines = collectLines(2500);
    ASSERT_FALSE(lines.isEmpty());
    const QStringList f = lines.last().split(QLatin1Char(';'));
    ASSERT_EQ(f.size(), 15);
    EXPECT_EQ(f[2], QStringLiteral("00:00:00"));
    EXPECT_EQ(f[14], QStringLiteral("0"));
    EXPECT_TRUE(readLog().empty());
    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(second.waitForExit(5000));
}

} // namespace
