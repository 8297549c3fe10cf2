// Reading the whole connection log, as the log viewer does, against reading the same file line by line and doing
// nothing with the lines. The first ratio printed at the end is what the parsing costs on top of the bare reading.
#include "store/ConnectionLog.h"

#include "rules/Cp1252.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include "SampleLog.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace tarnivelo;

namespace {

constexpr int kLines = 100000;

std::unique_ptr<QTemporaryDir> g_dir;
QString g_path;

// A year or so of connections: a totals line closes every month, with the odd comment a user left in.
void writeLog()
{
    g_dir = std::make_unique<QTemporaryDir>();
    g_path = g_dir->filePath(store::ConnectionLog::fileName());
    QByteArray content;
    content.reserve(kLines * 110);
    rules::MonthTotals totals;
    quint32 seed = 12345;
    auto next = [&seed] { return benchsupport::NextSample(seed); };
    for (int i = 0; i < kLines; ++i) {
        QString line;
        if (i % 2000 == 1999) {
            totals.totdur = next() % 2000000;
            totals.totcusto = (next() % 100000) / 100.0;
            totals.tot.download = static_cast<qint64>(next()) * 4096;
            totals.tot.upload = static_cast<qint64>(next()) * 512;
            line = store::ConnectionLog::TotalsLine(totals);
        } else if (i % 5000 == 17) {
            line = QStringLiteral("# linha acrescentada à mão");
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

void BM_ConnectionLogRead(benchmark::State& state)
{
    const store::ConnectionLog log(g_path);
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::vector<store::LogRow> read = log.Read();
        rows = read.size();
        benchmark::DoNotOptimize(read.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ConnectionLogRead)->Unit(benchmark::kMillisecond);

// The same read followed by the decoding of every text of every row, which no caller needs at once: the log
// viewer decodes the rows it shows. For scale only.
void BM_ConnectionLogReadEveryText(benchmark::State& state)
{
    const store::ConnectionLog log(g_path);
    qsizetype characters = 0;
    for (auto _ : state) {
        characters = 0;
        for (const store::LogRow& row : log.Read()) {
            characters += row.date().size() + row.time().size() + row.duration().size() + row.cost().size() +
                          row.period().size() + row.name().size() + row.address().size();
        }
        benchmark::DoNotOptimize(characters);
    }
    state.counters["chars"] = static_cast<double>(characters);
}
BENCHMARK(BM_ConnectionLogReadEveryText)->Unit(benchmark::kMillisecond);

void BM_PlainReadLines(benchmark::State& state)
{
    std::size_t lines = 0;
    for (auto _ : state) {
        QFile file(g_path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        lines = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            benchmark::DoNotOptimize(line.constData());
            ++lines;
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PlainReadLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    writeLog();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reader = reporter.perIteration("BM_ConnectionLogRead");
    const double plain = reporter.perIteration("BM_PlainReadLines");
    const double everyText = reporter.perIteration("BM_ConnectionLogReadEveryText");
    if (reader > 0.0 && plain > 0.0) {
        std::printf("reader / plain line reading: %.2f\n", reader / plain);
        std::printf("reader and every text decoded / plain line reading: %.2f\n", everyText / plain);
    }
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
