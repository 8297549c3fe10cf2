#include "store/History.h"
#include "store/HistoryDatabase.h"
#include "store/IniFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace tarnivelo;

namespace {

const QDate kFirstDay(2015, 1, 1);
constexpr int kDays = 3650;

rules::UsageAmount aMinute()
{
    rules::UsageAmount a;
    a.seconds = 60;
    a.cost = 0.0123;
    a.counted = {1'500'000, 90'000, 400'000, 20'000, 800'000, 50'000};
    a.all = a.counted;
    return a;
}

// Ten years of an always-on link: every hour written (87,600), the hours beyond 60 days trimmed as they go, and
// 3,650 days kept. Written ten days to a transaction, so that the set-up takes seconds, not hours.
bool tenYears(store::HistoryDatabase& db)
{
    qint64 sequence = 0;
    for (int day = 0; day < kDays; day += 10) {
        store::HistoryBatch batch;
        batch.sequence = ++sequence;
        for (int d = day; d < day + 10 && d < kDays; ++d) {
            const QDate date = kFirstDay.addDays(d);
            const qint64 midnight = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
            for (int h = 0; h < 24; ++h) {
                rules::UsageAmount hour = aMinute();
                hour.seconds = 3600;
                batch.add(midnight + h * 3600, date, hour, {});
            }
            if (date.day() == 1) {
                ++batch.closes;
            }
        }
        if (!db.apply(batch)) {
            return false;
        }
    }
    return true;
}

QTemporaryDir* g_dir = nullptr;
store::HistoryDatabase* g_db = nullptr;
qint64 g_sequence = 1'000'000;

// The write the meter makes once a minute: the minute's usage into its hour and day, one transaction, made
// durable (synchronous FULL), on the connection the meter keeps open.
void MinuteWrite(benchmark::State& state)
{
    const QDate today = kFirstDay.addDays(kDays);
    const qint64 hour = QDateTime(today, QTime(10, 0)).toSecsSinceEpoch();
    for (auto _ : state) {
        store::HistoryBatch batch;
        batch.sequence = ++g_sequence;
        batch.add(hour, today, aMinute(), {});
        if (!g_db->apply(batch)) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(MinuteWrite)->Unit(benchmark::kMicrosecond);

// The same minute as the meter writes it: measured, staged into the settings file (kept in memory here: its own
// save is the settings file's cost), then put in the database.
void MinuteWriteAsTheMeter(benchmark::State& state)
{
    const QDate today = kFirstDay.addDays(kDays);
    const qint64 hourMs = QDateTime(today, QTime(11, 0)).toMSecsSinceEpoch();
    store::History history(g_dir->filePath(store::HistoryDatabase::fileName()));
    store::IniFile ini(g_dir->filePath(QStringLiteral("tarnivelo.ini")));
    if (history.open(today) != store::HistoryDatabase::Opened::Existing) {
        state.SkipWithError("the history did not open");
        return;
    }
    qint64 minute = 0;
    for (auto _ : state) {
        const qint64 from = hourMs + (minute++ % 60) * 60'000;
        history.add(from, from + 60'000, aMinute(), {});
        history.stage(ini);
        if (!history.commit()) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(MinuteWriteAsTheMeter)->Unit(benchmark::kMicrosecond);

// What a reader asks: the last 48 hours, 60 days and 24 months.
void ReadForAWindow(benchmark::State& state)
{
    const QDate today = kFirstDay.addDays(kDays);
    const qint64 now = QDateTime(today, QTime(10, 30)).toSecsSinceEpoch();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_db->hours(now - 48 * 3600));
        benchmark::DoNotOptimize(g_db->days(today.addDays(-59)));
        benchmark::DoNotOptimize(g_db->months(24));
    }
}
BENCHMARK(ReadForAWindow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    store::HistoryDatabase db(dir.filePath(store::HistoryDatabase::fileName()));
    if (db.open(kFirstDay) == store::HistoryDatabase::Opened::Failed || !tenYears(db)) {
        std::fprintf(stderr, "cannot build the ten-year history: %s\n", qPrintable(db.error()));
        return 1;
    }
    g_dir = &dir;
    g_db = &db;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const qint64 hoursKept = db.hours(0).size();
    const qint64 daysKept = db.days(kFirstDay).size();
    // The WAL file is there while the meter runs, up to SQLite's checkpoint size, and goes at its exit.
    const QString file = dir.filePath(store::HistoryDatabase::fileName());
    std::printf("ten years: %d days kept, %lld hours kept of 87600 written; database %.1f KiB, its WAL %.1f KiB\n",
                int(daysKept), static_cast<long long>(hoursKept), double(QFileInfo(file).size()) / 1024.0,
                double(QFileInfo(file + QStringLiteral("-wal")).size()) / 1024.0);
    return 0;
}
