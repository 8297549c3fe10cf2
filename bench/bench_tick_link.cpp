// The traffic source's questions of one tick on a machine full of containers (200 interfaces, 1,000 routes), in a
// network namespace of its own: watching one interface by name, against following the link that carries the
// Internet. With no news from the kernel, following the Internet asks for the one link by index and looks at an
// empty notification socket; the ratio printed at the end is its cost against watching by name (the goal: at
// most 1.1). The lookup after news is measured too: it runs only when links, addresses, routes or rules change.
// Needs root.
#include "rules/Settings.h"
#include "sources/KernelInternetRoute.h"
#include "sources/TrafficSource.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace tarnivelo;

namespace {

constexpr int kInterfaces = 200;
constexpr int kRoutes = 1000;
const std::string kNamespace = "tarnivelo-bench-" + std::to_string(::getpid());
const char* const kUplink = "tbench0";

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::system(("ip netns delete " + kNamespace + " 2>/dev/null").c_str());
        std::exit(1);
    }
}

// The namespace: the uplink (a veth whose peer stays in the namespace) with the default route, 200 more interfaces
// (bridges: every kernel has them, unlike dummies), and 1,000 routes spread over them.
void MakeNamespace()
{
    const std::string batch = "/tmp/" + kNamespace + ".batch";
    FILE* out = std::fopen(batch.c_str(), "w");
    if (!out) {
        std::exit(1);
    }
    std::fprintf(out,
                 "link add %s type veth peer name %sp\nlink set %sp up\nlink set %s up\n"
                 "address add 198.51.100.2/24 dev %s\n",
                 kUplink, kUplink, kUplink, kUplink, kUplink);
    std::fprintf(out, "route add default via 198.51.100.1 dev %s\n", kUplink);
    for (int i = 0; i < kInterfaces; ++i) {
        std::fprintf(out, "link add tb%d type bridge\nlink set tb%d up\naddress add 10.%d.%d.1/16 dev tb%d\n", i, i,
                     100 + i / 100, i % 100, i);
    }
    for (int i = 0; i < kRoutes; ++i) {
        const int link = i % kInterfaces;
        std::fprintf(out, "route add 172.%d.%d.0/24 dev tb%d\n", 16 + i / 256, i % 256, link);
    }
    std::fclose(out);
    Run("ip netns add " + kNamespace);
    Run("ip -n " + kNamespace + " -batch " + batch);
    std::remove(batch.c_str());
    const int fd = ::open(("/run/netns/" + kNamespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter the namespace\n");
        std::exit(1);
    }
    ::close(fd);
}

void Tick(benchmark::State& state, const QString& placa)
{
    rules::Options options;
    options.placa = placa;
    sources::TrafficSource source(options, nullptr);
    source.Query();
    if (!source.SourcePresent()) {
        state.SkipWithError("the uplink is not seen");
        return;
    }
    for (auto _ : state) {
        source.Query();
        benchmark::DoNotOptimize(source.SourcePresent());
        benchmark::DoNotOptimize(source.ReadSource());
    }
}

void BM_TickWatchingByName(benchmark::State& state)
{
    Tick(state, QString::fromLatin1(kUplink));
}
BENCHMARK(BM_TickWatchingByName);

void BM_TickFollowingTheInternet(benchmark::State& state)
{
    Tick(state, rules::AutomaticLink);
}
BENCHMARK(BM_TickFollowingTheInternet);

// What a change costs: the whole link table read and the route looked up again.
void BM_LookupAfterNews(benchmark::State& state)
{
    sources::KernelInternetRoute route;
    int metric = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Run("ip -n " + kNamespace + " route replace 203.0.113.0/24 dev tb0 metric " + std::to_string(++metric % 50));
        // The meter's event loop hears the news between ticks.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(route.Current());
    }
}
BENCHMARK(BM_LookupAfterNews)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_tick_link makes a network namespace, which needs root\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    MakeNamespace();
    // As in the meter: an event loop hears the kernel's news, so a quiet tick need not look.
    QCoreApplication app(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Run("ip netns delete " + kNamespace);
    const double byName = reporter.cpuPerIteration("BM_TickWatchingByName");
    const double following = reporter.cpuPerIteration("BM_TickFollowingTheInternet");
    if (byName > 0) {
        std::printf("following the Internet / watching by name, CPU per tick: %.2f (goal: at most 1.1)\n",
                    following / byName);
    }
    benchmark::Shutdown();
    return 0;
}
