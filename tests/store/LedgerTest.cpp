#include "store/Ledger.h"

#include "StoreFiles.h"
#include "rules/Cp1252.h"
#include "support/SmallDisk.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

using namespace tarnivelo;
using rules::CurrentConnection;
using rules::TrafficCounters;
using store::LedgerStep;
using store::WriteStep;

namespace {

const QDate kToday(2025, 3, 10);

// One run of the program over the files of a data folder: everything is rebuilt from the files, as after a crash.
struct ProgramRun {
    rules::Settings settings;
    rules::MonthTotals totals;
    rules::Calendar calendar{settings, totals};
    store::SettingsFile file;
    store::ConnectionLog log;
    store::Ledger ledger{file, log, settings, totals, calendar};

    explicit ProgramRun(const QTemporaryDir& dir) : ProgramRun(dir.path()) {}
    explicit ProgramRun(const QString& folder)
        : file(folder, store::SecretBox(folder + QStringLiteral("/key/secret.key")), 300000),
          log(folder + QStringLiteral("/registo.dat"))
    {
        file.Load(settings, totals, calendar, kToday);
    }
};

CurrentConnection sampleConnection()
{
    CurrentConnection conn;
    conn.connected = true;
    conn.inicio = rules::Moment::fromDate(QDate(2025, 3, 10), QTime(21, 14, 7));
    conn.sduracao = 3725;
    conn.custol = 1.25;
    conn.econ = true;
    conn.nomlig = QStringLiteral("eth0");
    conn.ippub = QStringLiteral("192.0.2.7");
    conn.counted = TrafficCounters{1048576, 20480, 0, 0, 0, 0};
    conn.c = TrafficCounters{2000000, 30000, 0, 0, 0, 0};
    return conn;
}

const char* kSampleLine = "10-03-2025;21:14:07;01:02:05;1.25;Económico;eth0;1048576;20480;0;0;0;0;192.0.2.7";

QStringList logLines(const QString& folder)
{
    const QByteArray bytes = storetest::readBytes(folder + QStringLiteral("/registo.dat"));
    return bytes.isEmpty() ? QStringList() : rules::Cp1252::decode(bytes).split(QStringLiteral("\r\n"));
}

QStringList logLines(const QTemporaryDir& dir)
{
    return logLines(dir.path());
}

// Totals of a month that already had one connection of 100 s and 0.50, and gave one warning.
void seedMonth(const QString& dir)
{
    ProgramRun run(dir);
    run.settings.top.diareset = 1;
    run.totals.mur = rules::MonthIndex(kToday);
    run.totals.totdur = 100;
    run.totals.totcusto = 0.5;
    run.totals.tot = TrafficCounters{1000, 100, 0, 0, 0, 0};
    run.totals.totc = TrafficCounters{1000, 100, 0, 0, 0, 0};
    run.totals.avisados = QStringLiteral("tot80");
    ASSERT_TRUE(run.file.SaveSettings(run.settings, run.totals));
    ASSERT_TRUE(
        run.log.AppendLogLine(QStringLiteral("01-03-2025;10:00:00;00:01:40;0.50;Normal;eth0;1000;100;0;0;0;0;")));
}

void seedMonth(const QTemporaryDir& dir)
{
    seedMonth(dir.path());
}

void expectMonthHasSampleOnce(const QString& dir)
{
    ProgramRun run(dir);
    EXPECT_EQ(run.totals.totdur, 100u + 3725u);
    EXPECT_DOUBLE_EQ(run.totals.totcusto, 1.75);
    EXPECT_EQ(run.totals.tot, (TrafficCounters{1000 + 1048576, 100 + 20480, 0, 0, 0, 0}));
    EXPECT_EQ(run.totals.totc, (TrafficCounters{1000 + 2000000, 100 + 30000, 0, 0, 0, 0}));
    // The month's warnings stay given, whichever way the connection was closed.
    EXPECT_EQ(run.totals.avisados, QStringLiteral("tot80"));
    const QStringList lines = logLines(dir);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[1], QString::fromUtf8(kSampleLine));
    EXPECT_FALSE(run.file.ini().readBool(QStringLiteral("geral"), QStringLiteral("BKP"), false));
}

void expectMonthHasSampleOnce(const QTemporaryDir& dir)
{
    expectMonthHasSampleOnce(dir.path());
}

struct SimulatedCrash {};

} // namespace

TEST(Ledger, EndConnectionFoldsTheConnectionIntoTotalsAndLog)
{
    QTemporaryDir dir;
    seedMonth(dir);
    {
        ProgramRun run(dir);
        CurrentConnection conn = sampleConnection();
        ASSERT_TRUE(run.ledger.EndConnection(conn));
        EXPECT_FALSE(conn.connected);
        EXPECT_EQ(run.ledger.pendingLines(), 0);
    }
    expectMonthHasSampleOnce(dir);
}

TEST(Ledger, BackupIsClosedOnceAtTheNextStart)
{
    QTemporaryDir dir;
    seedMonth(dir);
    {
        ProgramRun run(dir);
        ASSERT_TRUE(run.ledger.WriteBackup(sampleConnection()));
    } // the program dies with the connection open
    {
        ProgramRun run(dir);
        CurrentConnection conn;
        ASSERT_TRUE(run.ledger.RecoverBackup(conn));
        EXPECT_EQ(conn.nomlig, QStringLiteral("eth0"));
        EXPECT_TRUE(conn.econ);
        EXPECT_FALSE(conn.connected);
    }
    expectMonthHasSampleOnce(dir);
    {
        ProgramRun run(dir);
        CurrentConnection conn;
        ASSERT_TRUE(run.ledger.RecoverBackup(conn));
    }
    expectMonthHasSampleOnce(dir);
}

// A crash at any point of the closing of a connection must leave it, after the next start, in the totals once
// and in the log once. The connection's backup was written with its final figures, as the monitor does.
struct CrashPoint {
    const char* name;
    int flush;                        // which flush of the closing (1: totals and journal, 2: clearing the journal)
    std::optional<WriteStep> write;   // crash inside that flush, before this step
    std::optional<LedgerStep> ledger; // or crash at this point of the ledger
    bool tornAppend = false;          // the append had begun: part of the line is in the log
};

class LedgerCrash : public ::testing::TestWithParam<CrashPoint> {};

TEST_P(LedgerCrash, ConnectionCountedExactlyOnceAfterRestart)
{
    const CrashPoint point = GetParam();
    QTemporaryDir dir;
    seedMonth(dir);
    {
        ProgramRun run(dir);
        CurrentConnection conn = sampleConnection();
        ASSERT_TRUE(run.ledger.WriteBackup(conn));

        int flushes = 0;
        run.file.ini().setFaultHook([&](WriteStep s) {
            if (s == WriteStep::Create) {
                ++flushes;
            }
            if (point.write && flushes == point.flush && s == *point.write) {
                throw SimulatedCrash{};
            }
            return true;
        });
        run.ledger.setStepHook([&](LedgerStep s) {
            if (point.ledger && s == *point.ledger) {
                if (point.tornAppend) {
                    QFile f(dir.filePath(QStringLiteral("registo.dat")));
                    ASSERT_TRUE(f.open(QIODevice::Append));
                    f.write("\r\n10-03-2025;21:1");
                }
                throw SimulatedCrash{};
            }
        });
        EXPECT_THROW((void)run.ledger.EndConnection(conn), SimulatedCrash);
    }
    {
        ProgramRun run(dir);
        CurrentConnection conn;
        ASSERT_TRUE(run.ledger.RecoverBackup(conn));
    }
    expectMonthHasSampleOnce(dir);
    {
        ProgramRun run(dir); // and a further start changes nothing
        CurrentConnection conn;
        ASSERT_TRUE(run.ledger.RecoverBackup(conn));
    }
    expectMonthHasSampleOnce(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, LedgerCrash,
                         ::testing::Values(CrashPoint{"BeforeTotalsCreate", 1, WriteStep::Create, {}},
                                           CrashPoint{"BeforeTotalsWrite", 1, WriteStep::Write, {}},
                                           CrashPoint{"BeforeTotalsSync", 1, WriteStep::SyncFile, {}},
                                           CrashPoint{"BeforeTotalsRename", 1, WriteStep::Rename, {}},
                                           CrashPoint{"BeforeTotalsFolderSync", 1, WriteStep::SyncFolder, {}},
                                           CrashPoint{"TotalsSavedLineNotAppended", 0, {}, LedgerStep::TotalsSaved},
                                           CrashPoint{"LineTornMidAppend", 0, {}, LedgerStep::TotalsSaved, true},
                                           CrashPoint{"LineAppendedJournalNotCleared", 0, {}, LedgerStep::LineAppended},
                                           CrashPoint{"BeforeClearingCreate", 2, WriteStep::Create, {}},
                                           CrashPoint{"BeforeClearingRename", 2, WriteStep::Rename, {}},
                                           CrashPoint{"BeforeClearingFolderSync", 2, WriteStep::SyncFolder, {}}),
                         [](const ::testing::TestParamInfo<CrashPoint>& info) { return std::string(info.param.name); });

TEST(Ledger, FailedWritesKeepTheLinesInOrderUntilTheDiskTakesThem)
{
    QTemporaryDir dir;
    seedMonth(dir);
    {
        ProgramRun run(dir);
        bool refuse = true;
        run.file.ini().setFaultHook([&](WriteStep s) { return !(refuse && s == WriteStep::Rename); });
        CurrentConnection conn = sampleConnection();
        EXPECT_FALSE(run.ledger.EndConnection(conn));
        EXPECT_EQ(logLines(dir).size(), 1); // nothing appended while the journal is not on disk
        EXPECT_EQ(run.ledger.pendingLines(), 1);

        refuse = false;
        CurrentConnection next = sampleConnection();
        next.nomlig = QStringLiteral("wlan0");
        ASSERT_TRUE(run.ledger.WriteBackup(next));
        EXPECT_EQ(run.ledger.pendingLines(), 0);
    }
    const QStringList lines = logLines(dir);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QString::fromUtf8(kSampleLine));
}

TEST(Ledger, ResetDuringAConnectionLogsTheConnectionThenTheTotals)
{
    QTemporaryDir dir;
    seedMonth(dir);
    {
        ProgramRun run(dir);
        run.totals.custotraf = 0.25;
        CurrentConnection conn = sampleConnection();
        ASSERT_TRUE(run.ledger.ResetTotals(conn, QDate(2025, 4, 1)));
        EXPECT_FALSE(conn.connected);
    }
    ProgramRun run(dir);
    const QStringList lines = logLines(dir);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QString::fromUtf8(kSampleLine));
    EXPECT_EQ(lines[2], QStringLiteral("#totais;01:03:45;2.00;1049576;20580;0;0;0;0"));
    EXPECT_EQ(run.totals.totdur, 0u);
    EXPECT_EQ(run.totals.totcusto, 0.0);
    EXPECT_EQ(run.totals.tot, TrafficCounters{});
    EXPECT_EQ(run.totals.totc, TrafficCounters{});
    EXPECT_TRUE(run.totals.avisados.isEmpty());
    EXPECT_EQ(run.totals.mur, rules::MonthIndex(QDate(2025, 4, 1)));
}

TEST(Ledger, ResetIsDue)
{
    struct Case {
        quint16 diareset;
        QDate murMonth; // any day of the month whose index mur holds
        QDate today;
        bool due;
    };
    const Case cases[] = {
        {1, QDate(2025, 2, 1), QDate(2025, 3, 1), true}, // first tick of the new month
        {1, QDate(2025, 3, 1), QDate(2025, 3, 1), false},
        {15, QDate(2025, 2, 1), QDate(2025, 3, 14), false}, // the month that began on 15 February
        {15, QDate(2025, 2, 1), QDate(2025, 3, 15), true},
        {5, QDate(2025, 1, 1), QDate(2025, 3, 3), true}, // the February reset was missed
        {5, QDate(2025, 2, 1), QDate(2025, 3, 3), false},
        {0, QDate(2020, 1, 1), QDate(2025, 3, 3), false},   // no automatic reset
        {31, QDate(2025, 3, 1), QDate(2025, 4, 30), false}, // April never reaches the 31st...
        {31, QDate(2025, 3, 1), QDate(2025, 5, 1), true},   // ...so the reset falls due on 1 May
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ProgramRun run(dir);
        run.settings.top.diareset = c.diareset;
        run.totals.mur = rules::MonthIndex(c.murMonth);
        EXPECT_EQ(run.ledger.IsResetDue(c.today), c.due) << c.diareset << " " << c.today.toString().toStdString();
    }
}

TEST(Ledger, PromptIsOfferedOncePerRun)
{
    QTemporaryDir dir;
    ProgramRun run(dir);
    run.settings.top.diareset = 1;
    run.totals.mur = rules::MonthIndex(QDate(2025, 2, 1));
    EXPECT_TRUE(run.ledger.ShouldPromptReset(QDate(2025, 3, 1)));
    EXPECT_FALSE(run.ledger.ShouldPromptReset(QDate(2025, 3, 1)));
    EXPECT_EQ(run.totals.mur, rules::MonthIndex(QDate(2025, 2, 1))); // "Não" changes nothing
}

// The data folder refuses writes (a full disk, a folder gone read-only) while a connection ends. The user hears
// of it once, the connection's line and totals wait in memory, and the first retry that the disk takes writes
// them: the connection is not later closed again from its start backup as 00:00:00 and no bytes.
TEST(Ledger, ConnectionEndedWhileTheDiskRefusesIsWrittenWhenItTakesWritesAgain)
{
    const struct {
        const char* name;
        int error;
    } ways[] = {{"full", ENOSPC}, {"read-only", EROFS}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        testsupport::SmallDisk disk;
        if (!disk.problem().isEmpty()) {
            GTEST_SKIP() << disk.problem().toStdString();
        }
        const QString folder = disk.folder();
        seedMonth(folder);
        {
            ProgramRun run(folder);
            std::vector<store::WriteProblem> heard;
            run.ledger.setWriteListener([&](const store::WriteProblem& p) { heard.push_back(p); });

            CurrentConnection conn = sampleConnection();
            CurrentConnection start = conn; // the backup of the connection's first second
            start.sduracao = 0;
            start.custol = 0.0;
            start.counted = TrafficCounters{};
            start.c = TrafficCounters{};
            ASSERT_TRUE(run.ledger.WriteBackup(start));

            ASSERT_TRUE(std::string(way.name) == "full" ? disk.fill() : disk.setReadOnly(true));
            EXPECT_FALSE(run.ledger.EndConnection(conn));
            for (int tick = 0; tick < 5; ++tick) {
                EXPECT_FALSE(run.ledger.RetryWrites());
            }
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_TRUE(heard[0].failing);
            EXPECT_EQ(heard[0].fileName, QStringLiteral("tarnivelo.ini"));
            EXPECT_EQ(heard[0].reason, QString::fromLocal8Bit(std::strerror(way.error)));

            ASSERT_TRUE(std::string(way.name) == "full" ? disk.release() : disk.setReadOnly(false));
            EXPECT_TRUE(run.ledger.RetryWrites());
            ASSERT_EQ(heard.size(), 2u);
            EXPECT_FALSE(heard[1].failing);
            EXPECT_TRUE(run.ledger.RetryWrites());
            EXPECT_EQ(heard.size(), 2u);
        }
        {
            ProgramRun run(folder); // the next start finds nothing left to close
            CurrentConnection conn;
            ASSERT_TRUE(run.ledger.RecoverBackup(conn));
        }
        expectMonthHasSampleOnce(folder);
    }
}

TEST(Ledger, StartRemovesWhatACrashLeftBesideTheLog)
{
    QTemporaryDir dir;
    seedMonth(dir);
    const QString leftover = dir.filePath(QStringLiteral(".registo.dat.tmp.k3Xq9Z"));
    const QString foreign = dir.filePath(QStringLiteral(".registo.dat.backup"));
    for (const QString& path : {leftover, foreign}) {
        storetest::writeBytes(path, "half a log");
    }
    ProgramRun run(dir);
    CurrentConnection conn;
    ASSERT_TRUE(run.ledger.RecoverBackup(conn));
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(foreign));
}
