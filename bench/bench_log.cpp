// Reading the whole connection log, as the log viewer does, against reading the same file line by line and doing
// nothing with the lines. The first ratio printed at the end is what the parsing costs on top of the bare reading.
#include "store/ConnectionLog.h"

#include "rules/Cp1252.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <benchmark/benchmark.h>

#include "RatioReporter.h"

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
    const QString names[] = {QStringLiteral("Vodafone Net"), QStringLiteral("Ligação móvel €"), QStringLiteral("eth0"),
                             QStringLiteral("Intel(R) Ethernet Connection I219-V")};
    QByteArray content;
    content.reserve(kLines * 110);
    rules::MonthTotals totals;
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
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
            rules::CurrentConnection conn;
            conn.inicio = rules::Moment::fromDate(QDate(2024, 1, 1).addDays(i / 200),
                                                  QTime(0, 0).addSecs(static_cast<int>(next() % 86400)));
            conn.sduracao = next() % 20000;
            conn.custol = (next() % 100000) / 100.0;
            conn.econ = (next() & 1) != 0;
            conn.nomlig = names[next() % 4];
            conn.counted.download = static_cast<qint64>(next()) * 97;
            conn.counted.upload = static_cast<qint64>(next()) * 13;
            conn.counted.downnac = next() % 100000000;
            conn.counted.upnac = next() % 1000000;
            conn.counted.downint = next() % 100000000;
            conn.counted.upint = next() % 1000000;
            if (next() % 3 != 0) {
                conn.ippub = QStringLiteral("%1.%2.%3.%4")
                                 .arg(next() % 256)
                                 .arg(next() % 256)
                                 .arg(next() % 256)
                                 .arg(next() % 256);
            }
            line = store::ConnectionLog::ConnectionLine(conn);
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
