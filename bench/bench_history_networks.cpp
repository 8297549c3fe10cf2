// The usage history over ten years of twenty networks (NetworkHistory.h): the minute's write, and each reading the
// history window makes when it opens, the whole's and one network's. Targets: a write under 1 ms; the readings
// of an opening together well under the window's 100 ms.
#include "store/History.h"
#include "store/HistoryDatabase.h"
#include "store/IniFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "NetworkHistory.h"
#include "RatioReporter.h"

#include <cstdio>

using namespace tarnivelo;

namespace {

const QDate kFirstDay(2016, 12, 16);
constexpr int kDays = 3650;
const QDate kToday = kFirstDay.addDays(kDays - 1);

store::HistoryDatabase* g_db = nullptr;
QTemporaryDir* g_dir = nullptr;
qint64 g_sequence = 1'000'000;
QString g_network; // the network the meter is on: one of the middle of the month's order

rules::UsageAmount aMinute()
{
    rules::UsageAmount a;
    a.seconds = 60;
    a.cost = 0.0123;
    a.counted = {1'500'000, 90'000, 400'000, 20'000, 800'000, 50'000};
    a.all = a.counted;
    return a;
}

qint64 now()
{
    return QDateTime(kToday, QTime(21, 30)).toSecsSinceEpoch();
}

// The write the meter makes once a minute: the minute's usage into its hour and day of its network, one durable
// transaction (synchronous FULL), on the connection the meter keeps open.
void MinuteWrite(benchmark::State& state)
{
    const qint64 hour = QDateTime(kToday, QTime(21, 0)).toSecsSinceEpoch();
    for (auto _ : state) {
        store::HistoryBatch batch;
        batch.sequence = ++g_sequence;
        batch.add(hour, kToday, aMinute(), g_network);
        if (!g_db->apply(batch)) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(MinuteWrite)->Unit(benchmark::kMicrosecond);

// The same minute as the meter writes it: measured, staged into the settings file (kept in memory here), then put
// in the database.
void MinuteWriteAsTheMeter(benchmark::State& state)
{
    const qint64 hourMs = QDateTime(kToday, QTime(22, 0)).toMSecsSinceEpoch();
    store::History history(g_dir->filePath(store::HistoryDatabase::fileName()));
    store::IniFile ini(g_dir->filePath(QStringLiteral("tarnivelo.ini")));
    if (history.open(kToday) != store::HistoryDatabase::Opened::Existing) {
        state.SkipWithError("the history did not open");
        return;
    }
    qint64 minute = 0;
    for (auto _ : state) {
        const qint64 from = hourMs + (minute++ % 60) * 60'000;
        history.add(from, from + 60'000, aMinute(), g_network);
        history.stage(ini);
        if (!history.commit()) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(MinuteWriteAsTheMeter)->Unit(benchmark::kMicrosecond);

// Each reading of an opening window on its own, then all of them as one opening makes them.
void ReadHours(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->hours(now() - 48 * 3600 + 1));
    }
}
BENCHMARK(ReadHours)->Unit(benchmark::kMillisecond);

void ReadDays(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->days(kToday.addDays(-59)));
    }
}
BENCHMARK(ReadDays)->Unit(benchmark::kMillisecond);

void ReadMonths(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->months(24));
    }
}
BENCHMARK(ReadMonths)->Unit(benchmark::kMillisecond);

void ReadNetworks(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->networks());
    }
}
BENCHMARK(ReadNetworks)->Unit(benchmark::kMillisecond);

void ReadOneNetworksHours(benchmark::State& state)
{
    const store::NetworkScope scope = store::NetworkScope::One(g_network);
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->hours(now() - 48 * 3600 + 1, scope));
    }
}
BENCHMARK(ReadOneNetworksHours)->Unit(benchmark::kMillisecond);

void ReadOneNetworksDays(benchmark::State& state)
{
    const store::NetworkScope scope = store::NetworkScope::One(g_network);
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->days(kToday.addDays(-59), scope));
    }
}
BENCHMARK(ReadOneNetworksDays)->Unit(benchmark::kMillisecond);

void ReadOneNetworksMonths(benchmark::State& state)
{
    const store::NetworkScope scope = store::NetworkScope::One(g_network);
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->months(24, scope));
    }
}
BENCHMARK(ReadOneNetworksMonths)->Unit(benchmark::kMillisecond);

// What an opening reads: the whole's three pages, the list of networks, and one network's three pages.
void ReadForAnOpening(benchmark::State& state)
{
    const store::NetworkScope scope = store::NetworkScope::One(g_network);
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->hours(now() - 48 * 3600 + 1));
        benchmark::DoNotOptimize(g_db->days(kToday.addDays(-59)));
        benchmark::DoNotOptimize(g_db->months(24));
        benchmark::DoNotOptimize(g_db->networks());
        benchmark::DoNotOptimize(g_db->hours(now() - 48 * 3600 + 1, scope));
        benchmark::DoNotOptimize(g_db->days(kToday.addDays(-59), scope));
        benchmark::DoNotOptimize(g_db->months(24, scope));
    }
}
BENCHMARK(ReadForAnOpening)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    store::HistoryDatabase db(dir.filePath(store::HistoryDatabase::fileName()));
    QElapsedTimer building;
    building.start();
    if (db.open(kFirstDay) == store::HistoryDatabase::Opened::Failed ||
        !networkhistory::tenYears(db, kFirstDay, kDays)) {
        std::fprintf(stderr, "cannot build the ten-year history: %s\n", qPrintable(db.error()));
        return 1;
    }
    const qint64 buildMs = building.elapsed();
    g_dir = &dir;
    g_db = &db;
    g_network = networkhistory::networkNames().at(networkhistory::kNetworks / 2);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const QString file = dir.filePath(store::HistoryDatabase::fileName());
    std::printf("ten years of %d networks, written in %.1f s: %lld days and %lld hours kept; database %.1f MiB, its "
                "WAL %.1f MiB\n",
                networkhistory::kNetworks, double(buildMs) / 1000.0,
                static_cast<long long>(db.days(kFirstDay, store::NetworkScope::Each()).size()),
                static_cast<long long>(db.hours(0, store::NetworkScope::Each()).size()),
                double(QFileInfo(file).size()) / 1048576.0,
                double(QFileInfo(file + QStringLiteral("-wal")).size()) / 1048576.0);
    std::printf("minute write %.3f ms wall, %.3f ms CPU (target 1 ms); an opening's readings %.1f ms wall, %.1f ms CPU "
                "(the window's target 100 ms)\n",
                reporter.perIteration("MinuteWrite") * 1000.0, reporter.cpuPerIteration("MinuteWrite") * 1000.0,
                reporter.perIteration("ReadForAnOpening") * 1000.0,
                reporter.cpuPerIteration("ReadForAnOpening") * 1000.0);
    return 0;
}
