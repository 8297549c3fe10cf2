// The history window over ten years of history (3,650 days): opening it until it is drawn, turning to the other
// pages, and a refresh of an open window, as the minute's tick makes. The target for opening is 100 ms; the ratio
// printed at the end is the time taken over that. The opening is measured again over ten years of twenty networks
// (NetworkHistory.h), with and without the readings of the networks the window does not make yet.
#include "store/HistoryDatabase.h"
#include "ui/MessageBoxes.h"
#include "ui/Tfhistorico.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "NetworkHistory.h"
#include "RatioReporter.h"

#include <cstdio>
#include <memory>

using namespace tarnivelo;

namespace {

const QDate kFirstDay(2016, 12, 16);
constexpr int kDays = 3650;
const QDate kToday = kFirstDay.addDays(kDays - 1);

class NoBoxes : public ui::MessageBoxes {
public:
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void ShowInformation(const QString&, const QString&) override {}
    void ShowError(const QString&, const QString&) override {}
};

// Four hours of use a day in capture mode, the month reset on the 5th; hours beyond 60 days are trimmed as the
// meter trims them.
bool tenYears(store::HistoryDatabase& db)
{
    qint64 sequence = 0;
    for (int day = 0; day < kDays; day += 30) {
        store::HistoryBatch batch;
        batch.sequence = ++sequence;
        for (int d = day; d < day + 30 && d < kDays; ++d) {
            const QDate date = kFirstDay.addDays(d);
            if (date.day() == 5) {
                ++batch.closes;
            }
            for (int h = 19; h < 23; ++h) {
                rules::UsageAmount hour;
                hour.seconds = 3600;
                hour.cost = 0.3;
                hour.all = {150'000'000 + d * 1000, 9'000'000, 40'000'000, 2'000'000, 110'000'000, 7'000'000};
                hour.counted = hour.all;
                batch.add(QDateTime(date, QTime(h, 0)).toSecsSinceEpoch(), date, hour, {});
            }
        }
        if (!db.apply(batch)) {
            return false;
        }
    }
    return true;
}

store::HistoryDatabase* g_db = nullptr;
store::HistoryDatabase* g_networksDb = nullptr;
NoBoxes g_boxes;

rules::TickSnapshot tick()
{
    rules::TickSnapshot snapshot;
    snapshot.now = QDateTime(kToday, QTime(21, 30));
    snapshot.settings.top.diareset = 5;
    snapshot.settings.top.adapter = QStringLiteral("eth0");
    return snapshot;
}

// From nothing to a window on screen, drawn as it opens: the first page in front.
void OpenWindow(benchmark::State& state)
{
    const rules::TickSnapshot snapshot = tick();
    for (auto _ : state) {
        ui::Tfhistorico window(g_boxes);
        window.Actualizar(snapshot, *g_db);
        window.show();
        window.grab();
    }
}
BENCHMARK(OpenWindow)->Unit(benchmark::kMillisecond);

// The same opening over twenty networks: the window reads the whole's pages, which sum every network's rows.
void OpenWindowOverTwentyNetworks(benchmark::State& state)
{
    const rules::TickSnapshot snapshot = tick();
    for (auto _ : state) {
        ui::Tfhistorico window(g_boxes);
        window.Actualizar(snapshot, *g_networksDb);
        window.show();
        window.grab();
    }
}
BENCHMARK(OpenWindowOverTwentyNetworks)->Unit(benchmark::kMillisecond);

// And with what a window that offers the networks reads besides: the list of networks and one network's pages.
void OpenWindowOverTwentyNetworksWithTheirReadings(benchmark::State& state)
{
    const rules::TickSnapshot snapshot = tick();
    const qint64 nowSecs = snapshot.now.toSecsSinceEpoch();
    const store::NetworkScope one = store::NetworkScope::One(networkhistory::networkNames().at(10));
    for (auto _ : state) {
        ui::Tfhistorico window(g_boxes);
        window.Actualizar(snapshot, *g_networksDb);
        benchmark::DoNotOptimize(g_networksDb->networks());
        benchmark::DoNotOptimize(g_networksDb->hours(nowSecs - 48 * 3600 + 1, one));
        benchmark::DoNotOptimize(g_networksDb->days(kToday.addDays(-59), one));
        benchmark::DoNotOptimize(g_networksDb->months(24, one));
        window.show();
        window.grab();
    }
}
BENCHMARK(OpenWindowOverTwentyNetworksWithTheirReadings)->Unit(benchmark::kMillisecond);

// Then each of the other pages brought to the front and drawn.
void TurnThePages(benchmark::State& state)
{
    const rules::TickSnapshot snapshot = tick();
    ui::Tfhistorico window(g_boxes);
    window.Actualizar(snapshot, *g_db);
    window.show();
    for (auto _ : state) {
        for (int i = 1; i <= 2; ++i) {
            window.tabs().setCurrentIndex(i);
            window.grab();
        }
        window.tabs().setCurrentIndex(0);
    }
}
BENCHMARK(TurnThePages)->Unit(benchmark::kMillisecond);

// The open window reads the history again, and shows the page in front.
void RefreshWindow(benchmark::State& state)
{
    const rules::TickSnapshot snapshot = tick();
    ui::Tfhistorico window(g_boxes);
    window.show();
    for (auto _ : state) {
        window.Actualizar(snapshot, *g_db);
        window.grab();
    }
}
BENCHMARK(RefreshWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    store::HistoryDatabase db(dir.filePath(store::HistoryDatabase::fileName()));
    if (db.open(kFirstDay) == store::HistoryDatabase::Opened::Failed || !tenYears(db)) {
        std::fprintf(stderr, "cannot build the ten-year history: %s\n", qPrintable(db.error()));
        return 1;
    }
    store::HistoryDatabase networksDb(dir.filePath(QStringLiteral("redes-") + store::HistoryDatabase::fileName()));
    if (networksDb.open(kFirstDay) == store::HistoryDatabase::Opened::Failed ||
        !networkhistory::tenYears(networksDb, kFirstDay, kDays)) {
        std::fprintf(stderr, "cannot build the ten-year history of twenty networks: %s\n",
                     qPrintable(networksDb.error()));
        return 1;
    }
    g_db = &db;
    g_networksDb = &networksDb;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double openMs = reporter.perIteration("OpenWindow") * 1000.0;
    std::printf("opening the history window over %d days: %.1f ms; ratio to the 100 ms target: %.2f\n", kDays, openMs,
                openMs / 100.0);
    const double networksMs = reporter.perIteration("OpenWindowOverTwentyNetworks") * 1000.0;
    const double readingsMs = reporter.perIteration("OpenWindowOverTwentyNetworksWithTheirReadings") * 1000.0;
    std::printf("over %d days of %d networks: %.1f ms, ratio %.2f; with the networks' readings %.1f ms, ratio %.2f\n",
                kDays, networkhistory::kNetworks, networksMs, networksMs / 100.0, readingsMs, readingsMs / 100.0);
    return 0;
}
