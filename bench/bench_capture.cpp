// The capture thread's work per packet, measured on a savefile of a million short frames: classifying each
// frame against a national list of 10,000 ranges and a local one of 100, against reading the same file through
// the capture library and doing nothing with the frames. The ratio printed at the end is the share of the bare
// reading speed that is left once every packet is classified. Loading and compacting the national file is
// measured too, as the thread does it once before it opens the adapter.
#include "sources/AddressRanges.h"
#include "sources/PacketClassifier.h"
#include "sources/Pcap.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace tarnivelo;

namespace {

constexpr int kPackets = 1000000;
constexpr int kNationalLines = 10000;
constexpr int kLocalLines = 100;
constexpr quint32 kAdapter = (192u << 24) | (0u << 16) | (2u << 8) | 10u;

std::unique_ptr<QTemporaryDir> g_dir;
QString g_savefile;
QString g_national;
QString g_local;
std::shared_ptr<const sources::Pcap> g_library;

QByteArray Dotted(quint32 a)
{
    return QByteArray::number(a >> 24) + '.' + QByteArray::number((a >> 16) & 0xFF) + '.' +
           QByteArray::number((a >> 8) & 0xFF) + '.' + QByteArray::number(a & 0xFF);
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void PutLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(char(v >> (8 * i)));
    }
}

void PutBe16(QByteArray& out, quint32 v)
{
    out.append(char(v >> 8));
    out.append(char(v));
}

void PutBe32(QByteArray& out, quint32 v)
{
    PutBe16(out, v >> 16);
    PutBe16(out, v & 0xFFFF);
}

// National ranges as a country's list would have them: prefixes of /12 to /24, some explicit ranges and single
// addresses, a comment now and then. The local file holds private blocks and small ranges.
std::vector<quint32> WriteRangeFiles(std::mt19937& random)
{
    std::vector<quint32> nationalStarts;
    QByteArray national = "# ranges nacionais\n";
    for (int i = 0; i < kNationalLines; ++i) {
        const quint32 base = random();
        nationalStarts.push_back(base & 0xFFFFFF00u);
        switch (i % 10) {
        case 0: national += Dotted(base) + " - " + Dotted(base + random() % 5000) + "\n"; break;
        case 1: national += Dotted(base) + "   # cliente\n"; break;
        default: national += Dotted(base) + "/" + QByteArray::number(12 + random() % 13) + "\n"; break;
        }
    }
    QByteArray local = "10.0.0.0/8\n172.16.0.0/12\n192.168.0.0/16\n224.0.0.0/4\n255.255.255.255\n";
    for (int i = 5; i < kLocalLines; ++i) {
        const quint32 base = random();
        local += Dotted(base) + " - " + Dotted(base + random() % 300) + "\n";
    }
    WriteFile(g_national, national);
    WriteFile(g_local, local);
    return nationalStarts;
}

// Ethernet frames of 42 bytes (Ethernet, IPv4 and UDP headers): nine in ten sent or received by the adapter,
// half of those with national addresses, and the rest IPv6, local or between other hosts.
void WriteSavefile(std::mt19937& random, const std::vector<quint32>& nationalStarts)
{
    QByteArray out;
    out.reserve(24 + qsizetype(kPackets) * (16 + 42));
    PutLe32(out, 0xA1B2C3D4);
    PutLe32(out, 0x00040002);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 1600);
    PutLe32(out, 1); // Ethernet
    for (int i = 0; i < kPackets; ++i) {
        const quint32 kind = random() % 100;
        quint32 remote = kind < 45 ? nationalStarts[random() % nationalStarts.size()] + random() % 256 : random();
        quint32 source = kAdapter;
        quint32 destination = remote;
        if (kind % 2 == 0) {
            std::swap(source, destination);
        }
        if (kind >= 90 && kind < 95) {
            source = random();
            destination = random();
        } else if (kind >= 95 && kind < 97) {
            remote = (192u << 24) | (168u << 16) | (random() & 0xFFFF);
            source = remote;
            destination = kAdapter;
        }
        const bool ipv6 = kind >= 97;
        PutLe32(out, 1700000000u + quint32(i / 1000));
        PutLe32(out, quint32(i % 1000) * 1000);
        PutLe32(out, 42);
        PutLe32(out, 42);
        out.append("\x02\x00\x00\x00\x00\x01\x02\x00\x00\x00\x00\x02", 12);
        PutBe16(out, ipv6 ? 0x86DD : 0x0800);
        PutBe16(out, 0x4500);
        PutBe16(out, 28 + random() % 1472);
        PutBe32(out, 0);
        PutBe32(out, 0x40110000);
        PutBe32(out, source);
        PutBe32(out, destination);
        PutBe32(out, 0x30393039);
        PutBe32(out, 0);
    }
    WriteFile(g_savefile, out);
}

void Prepare()
{
    g_library = sources::Pcap::Load(sources::Pcap::DefaultLibraryNames());
    if (!g_library) {
        std::fprintf(stderr, "libpcap (libpcap.so.1 or libpcap.so.0.8) is not installed\n");
        std::exit(1);
    }
    g_dir = std::make_unique<QTemporaryDir>();
    g_savefile = g_dir->filePath(QStringLiteral("frames.pcap"));
    g_national = g_dir->filePath(QStringLiteral("rangesnac.txt"));
    g_local = g_dir->filePath(QStringLiteral("rangesloc.txt"));
    std::mt19937 random(424242);
    WriteSavefile(random, WriteRangeFiles(random));
}

void BM_BareSavefileLoop(benchmark::State& state)
{
    const sources::Pcap& library = *g_library;
    std::int64_t packets = 0;
    for (auto _ : state) {
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_t* savefile = library.open_offline(QFile::encodeName(g_savefile).constData(), error);
        if (savefile == nullptr) {
            state.SkipWithError(error);
            return;
        }
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        while (library.next_ex(savefile, &header, &data) == 1) {
            benchmark::DoNotOptimize(data);
            ++packets;
        }
        library.close(savefile);
    }
    state.SetItemsProcessed(packets);
}
BENCHMARK(BM_BareSavefileLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClassifySavefile(benchmark::State& state)
{
    sources::tranges national;
    sources::tranges local;
    sources::LoadRanges(national, g_national, {});
    sources::LoadRanges(local, g_local, {});
    sources::CompactRanges(national);
    sources::CompactRanges(local);
    sources::CaptureCounters counters;
    sources::PacketClassifier classifier(national, local, counters);
    classifier.SetAdapterAddress(kAdapter);
    for (auto _ : state) {
        if (!sources::ClassifySavefile(*g_library, g_savefile, classifier)) {
            state.SkipWithError("cannot read the savefile");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    state.counters["ranges"] = double(national.size());
    state.counters["national_share"] =
        double(counters.downnac + counters.upnac) / double(counters.downnac + counters.upnac + counters.downint +
                                                           counters.upint);
}
BENCHMARK(BM_ClassifySavefile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadAndCompactNationalRanges(benchmark::State& state)
{
    std::size_t kept = 0;
    for (auto _ : state) {
        sources::tranges list;
        sources::LoadRanges(list, g_national, {});
        sources::CompactRanges(list);
        kept = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["lines"] = kNationalLines;
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_LoadAndCompactNationalRanges)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_perIteration[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double perIteration(const std::string& name) const
    {
        const auto it = m_perIteration.find(name);
        return it == m_perIteration.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_perIteration;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.perIteration("BM_BareSavefileLoop/min_time:2.000");
    const double classify = reporter.perIteration("BM_ClassifySavefile/min_time:2.000");
    if (bare > 0.0 && classify > 0.0) {
        std::printf("classified packets per second / bare loop packets per second: %.2f (goal >= 0.90)\n",
                    bare / classify);
    }
    const double load = reporter.perIteration("BM_LoadAndCompactNationalRanges");
    if (load > 0.0) {
        std::printf("loading and compacting %d national ranges: %.2f ms\n", kNationalLines, load * 1000.0);
    }
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
