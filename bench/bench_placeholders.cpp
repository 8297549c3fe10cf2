/*
 * Measures how long it takes to turn the markers of a text into the figures of one connection and
 * one month. The benchmarks differ only in the text they pass: every marker, a short hint, a long
 * page with few markers, or none. One shared loop builds the same fixed figures before timing
 * starts, so a difference between results comes from the text alone.
 */
#include "rules/Placeholders.h"

#include <benchmark/benchmark.h>

using namespace tarnivelo::rules;

namespace {

// The doubled backslash leaves a backslash and an n in the text, two characters, not a line break.
const char* const kEveryPlaceholder =
    "Início: %datainicio% %horainicio%, duração %duracao%, custo %custo%\\n"
    "D: %download% U: %upload% DN: %downnac% UN: %upnac% DI: %downint% UI: %upint% DU: %downup%\\n"
    "cD: %cdownload% cU: %cupload% cDN: %cdownnac% cUN: %cupnac% cDI: %cdownint% cUI: %cupint% cDU: %cdownup%\\n"
    "%vdown% / %vup% (%periodo%) %nomlig% [%nomligpeq%] %ippub% v%ver%\\n"
    "Mês: %totdur% %totcusto% %totdownload% %totupload% %totdownnac% %totupnac% %totdownint% %totupint% "
    "%totdownup% %totcdownload% %totcupload% %totcdownnac% %totcupnac% %totcdownint% %totcupint% %totcdownup%";

CurrentConnection connection()
{
    CurrentConnection conn;
    conn.connected = true;
    conn.inicio = Moment::fromDate(QDate(2024, 3, 5), QTime(7, 8, 9));
    conn.sduracao = 3725;
    conn.custol = 1.5;
    conn.nomlig = QStringLiteral("Ligação a Internet rápida");
    conn.ippub = QStringLiteral("192.0.2.1");
    conn.counted = TrafficCounters{123456789, 2345678, 345678, 45678, 5678, 678};
    conn.c = conn.counted;
    conn.vdown = 123456;
    conn.vup = 2345;
    return conn;
}

MonthTotals totals()
{
    MonthTotals t;
    t.totdur = 86400;
    t.totcusto = 12.5;
    // The first figure is above 4294967295, so it needs a 64-bit counter.
    t.tot = TrafficCounters{9876543210, 876543210, 76543210, 6543210, 543210, 43210};
    t.totc = t.tot;
    return t;
}

void run(benchmark::State& state, const QString& text)
{
    const CurrentConnection conn = connection();
    const MonthTotals month = totals();
    const QString version = QStringLiteral("3.0.0.0");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExpandPlaceholders(text, conn, month, version));
    }
    // Counts the input, not the expanded text, at two bytes for each UTF-16 unit: the 32
    // characters of the default hint make 64 bytes an iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
}

void EveryPlaceholder(benchmark::State& state)
{
    run(state, QString::fromUtf8(kEveryPlaceholder));
}
BENCHMARK(EveryPlaceholder);

void DefaultHint(benchmark::State& state)
{
    run(state, QStringLiteral("D: %totdownload%, U: %totupload%"));
}
BENCHMARK(DefaultHint);

// A status page: a few kilobytes of markup around a handful of figures.
void StatusPage(benchmark::State& state)
{
    QString page;
    // Each row carries a percent sign that belongs to no marker, so 100 of them come before the
    // five real markers.
    for (int i = 0; i < 100; ++i) {
        page += QStringLiteral("<tr><td class=\"label\">Linha de tabela sem marcas</td><td>width=100%</td></tr>\n");
    }
    page += QStringLiteral("<p>%totdownload% %totupload% %vdown% %vup% %nomlig%</p>");
    run(state, page);
}
BENCHMARK(StatusPage);

void NoPlaceholder(benchmark::State& state)
{
    run(state, QStringLiteral("Tarnivelo: sem marcas neste texto de dica"));
}
BENCHMARK(NoPlaceholder);

} // namespace

BENCHMARK_MAIN();
