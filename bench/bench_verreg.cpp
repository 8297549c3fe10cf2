// The log viewer on a 100,000-line log: opening it until its last rows are drawn, against the log reader's own
// time on the same file (the ratio printed at the end), and a refresh after one line was appended.
#include "store/ConnectionLog.h"
#include "store/IniFile.h"
#include "store/LogFollower.h"
#include "ui/LogTableModel.h"
#include "ui/MessageBoxes.h"
#include "ui/Tfverreg.h"

#include "rules/Cp1252.h"

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include "SampleLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarnivelo;

namespace {

constexpr int kLines = 100000;

std::unique_ptr<QTemporaryDir> g_dir;
QString g_path;

class NoBoxes : public ui::MessageBoxes {
public:
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void ShowInformation(const QString&, const QString&) override {}
    void ShowError(const QString&, const QString&) override {}
};

// Years of connections, a totals line closing every 2,000th.
void writeLog()
{
    g_dir = std::make_unique<QTemporaryDir>();
    g_path = g_dir->filePath(store::ConnectionLog::fileName());
    QByteArray content;
    content.reserve(kLines * 110);
    rules::MonthTotals totals;
    quint32 seed = 12345;
    for (int i = 0; i < kLines; ++i) {
        QString line;
        if (i % 2000 == 1999) {
            totals.totdur = seed % 2000000;
            totals.totcusto = (seed % 100000) / 100.0;
            line = store::ConnectionLog::TotalsLine(totals);
        } else {
            line = benchsupport::SampleConnectionLine(i, seed);
        }
        if (i > 0) {
            content.append("\r\n");
        }
        content.append(rules::Cp1252::encode(line));
    }
    QFile file(g_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(g_path));
        std::exit(1);
    }
}

// Settings of a viewer in its normal state, kept in memory only.
std::unique_ptr<store::IniFile> viewerSettings()
{
    auto ini = std::make_unique<store::IniFile>(g_dir->filePath(QStringLiteral("tarnivelo.ini")));
    ini->writeInt64(QStringLiteral("verreg"), QStringLiteral("windowstate"), 0);
    return ini;
}

void BM_ConnectionLogRead(benchmark::State& state)
{
    const store::ConnectionLog log(g_path);
    for (auto _ : state) {
        const std::vector<store::LogRow> rows = log.Read();
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ConnectionLogRead)->Unit(benchmark::kMillisecond);

// The same parse over bytes read with plain reads: in a process that runs a QApplication this is the faster
// baseline, and the ratio is taken against the faster of the two.
void BM_ReadAndParse(benchmark::State& state)
{
    for (auto _ : state) {
        store::LogFollower follower(g_path);
        const auto update = follower.Read();
        benchmark::DoNotOptimize(update.rows.data());
    }
}
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond);

// Created, shown, and drawn once with the table scrolled to its end.
void BM_OpenViewer(benchmark::State& state)
{
    const auto ini = viewerSettings();
    NoBoxes boxes;
    int rows = 0;
    for (auto _ : state) {
        auto* viewer = new ui::Tfverreg(store::VerregSettings(*ini), g_path, boxes);
        viewer->show();
        const QPixmap shown = viewer->grab();
        benchmark::DoNotOptimize(shown.cacheKey());
        rows = viewer->model()->rowCount();
        // Deleted rather than closed: closing would flush the settings file, which is not what is measured.
        delete viewer;
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenViewer)->Unit(benchmark::kMillisecond);

// One connection line appended, then the refresh the program runs, and the table drawn again.
void BM_RefreshAfterOneLine(benchmark::State& state)
{
    const auto ini = viewerSettings();
    NoBoxes boxes;
    auto* viewer = new ui::Tfverreg(store::VerregSettings(*ini), g_path, boxes);
    viewer->show();
    viewer->grab();
    QFile file(g_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        state.SkipWithError("cannot open the log");
        return;
    }
    const qint64 original = file.size();
    quint32 seed = 777;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        file.write("\r\n" + rules::Cp1252::encode(benchsupport::SampleConnectionLine(i++, seed)));
        file.flush();
        state.ResumeTiming();
        viewer->Actualizar();
        viewer->sg()->viewport()->repaint();
    }
    state.counters["rows"] = viewer->model()->rowCount();
    delete viewer;
    file.resize(original);
}
BENCHMARK(BM_RefreshAfterOneLine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    writeLog();
    // The first read of the new file pays for the page cache; neither side should.
    benchmark::DoNotOptimize(store::ConnectionLog(g_path).Read().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto fastest = [&reporter](auto perIteration) {
        const double a = perIteration("BM_ConnectionLogRead");
        const double b = perIteration("BM_ReadAndParse");
        return a > 0.0 && b > 0.0 ? std::min(a, b) : std::max(a, b);
    };
    const double reader = fastest([&](const char* n) { return reporter.perIteration(n); });
    const double readerCpu = fastest([&](const char* n) { return reporter.cpuPerIteration(n); });
    const double open = reporter.perIteration("BM_OpenViewer");
    if (reader > 0.0 && open > 0.0) {
        std::printf("viewer opening / log reader: %.2f wall, %.2f CPU (at most 2)\n", open / reader,
                    reporter.cpuPerIteration("BM_OpenViewer") / readerCpu);
    }
    const double refresh = reporter.perIteration("BM_RefreshAfterOneLine");
    if (refresh > 0.0) {
        std::printf("refresh after one appended line: %.3f ms wall, %.3f ms CPU (under 1)\n", refresh * 1000.0,
                    reporter.cpuPerIteration("BM_RefreshAfterOneLine") * 1000.0);
    }
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
