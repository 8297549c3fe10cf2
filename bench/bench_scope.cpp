#include "ui/TScope.h"

#include <benchmark/benchmark.h>

using tarnivelo::ui::TScope;

// One step of the statistics window's graph (250 x 77, grid every 12 pixels), over a run of 10,000 steps with a
// trace that moves on every sample: the cost per step must not grow with the samples drawn before it.
static void BM_ScopeAdvance(benchmark::State& state)
{
    for (auto _ : state) {
        TScope scope;
        scope.setSize(250, 77);
        scope.setBaseline(0);
        scope.setGridsize(12);
        scope.Clear();
        for (int step = 0; step < 10000; ++step) {
            scope.setPosition((step * 37) % 101);
            scope.Advance();
        }
        benchmark::DoNotOptimize(scope.Bitmap().constBits());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10000,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScopeAdvance)->Unit(benchmark::kMillisecond);

// The same step after 100,000 steps already drawn, to compare with the first ones.
static void BM_ScopeAdvanceLate(benchmark::State& state)
{
    TScope scope;
    scope.setSize(250, 77);
    scope.setBaseline(0);
    scope.setGridsize(12);
    scope.Clear();
    for (int step = 0; step < static_cast<int>(state.range(0)); ++step) {
        scope.setPosition((step * 37) % 101);
        scope.Advance();
    }
    int step = 0;
    for (auto _ : state) {
        scope.setPosition((step++ * 37) % 101);
        scope.Advance();
    }
    benchmark::DoNotOptimize(scope.Bitmap().constBits());
}
BENCHMARK(BM_ScopeAdvanceLate)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
