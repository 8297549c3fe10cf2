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

#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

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
void WriteRangeFiles(std::mt19937& random)
{
    QByteArray national = "# ranges nacionais\n";
    for (int i = 0; i < kNationalLines; ++i) {
        const quint32 base = random();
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
}

// Ethernet frames of 42 bytes (Ethernet, IPv4 and UDP headers): nine in ten sent or received by the adapter,
// half of those with an address anywhere in a line of the national file, the others with any address at all;
// the rest IPv6, local or between other hosts.
void WriteSavefile(std::mt19937& random)
{
    sources::tranges lines;
    sources::tranges6 lines6;
    sources::LoadRanges(lines, lines6, g_national, {});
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
        quint32 remote = random();
        if (kind < 45) {
            const sources::trange& line = lines[random() % lines.size()];
            remote = line.lower + quint32(random() % (quint64(line.upper - line.lower) + 1));
        }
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
    WriteRangeFiles(random);
    WriteSavefile(random);
}

// Reads every frame of the savefile and does nothing with it, through the same entry point as the classifier:
// one pcap_dispatch call for the whole file, one call of the handler per packet. The packets read, or -1.
void CountFrame(u_char* packets, const pcap_pkthdr*, const u_char* data)
{
    benchmark::DoNotOptimize(data);
    ++*reinterpret_cast<std::int64_t*>(packets);
}

std::int64_t BareLoop()
{
    const sources::Pcap& library = *g_library;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* savefile = library.open_offline(QFile::encodeName(g_savefile).constData(), error);
    if (savefile == nullptr) {
        return -1;
    }
    std::int64_t packets = 0;
    while (library.dispatch(savefile, -1, &CountFrame, reinterpret_cast<u_char*>(&packets)) > 0) {
    }
    library.close(savefile);
    return packets;
}

struct Classifier {
    sources::tranges national;
    sources::tranges local;
    sources::CaptureCounters counters;
    std::unique_ptr<sources::PacketClassifier> classifier;

    Classifier()
    {
        sources::tranges6 national6;
        sources::tranges6 local6;
        sources::LoadRanges(national, national6, g_national, {});
        sources::LoadRanges(local, local6, g_local, {});
        sources::CompactRanges(national);
        sources::CompactRanges(local);
        classifier = std::make_unique<sources::PacketClassifier>(national, local, counters);
        classifier->SetAdapterAddress(kAdapter);
    }
    bool Run() { return sources::ClassifySavefile(*g_library, g_savefile, *classifier); }
};

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_BareSavefileLoop(benchmark::State& state)
{
    std::int64_t packets = 0;
    for (auto _ : state) {
        const std::int64_t read = BareLoop();
        if (read < 0) {
            state.SkipWithError("cannot open the savefile");
            return;
        }
        packets += read;
    }
    state.SetItemsProcessed(packets);
}
BENCHMARK(BM_BareSavefileLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClassifySavefile(benchmark::State& state)
{
    Classifier c;
    for (auto _ : state) {
        if (!c.Run()) {
            state.SkipWithError("cannot read the savefile");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    state.counters["ranges"] = double(c.national.size());
    const sources::CaptureCounters& n = c.counters;
    state.counters["national_share"] = double(n.downnac + n.upnac) / double(n.downnac + n.upnac + n.downint + n.upint);
}
BENCHMARK(BM_ClassifySavefile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The classification alone, over the savefile's frames held in memory: what each packet costs beyond reading it.
void BM_ClassifyFramesInMemory(benchmark::State& state)
{
    struct Frames {
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<std::size_t, std::uint32_t>> at; // offset, captured length
    } frames;
    {
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_t* savefile = g_library->open_offline(QFile::encodeName(g_savefile).constData(), error);
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        while (savefile != nullptr && g_library->next_ex(savefile, &header, &data) == 1) {
            frames.at.emplace_back(frames.bytes.size(), header->caplen);
            frames.bytes.insert(frames.bytes.end(), data, data + header->caplen);
        }
        if (savefile != nullptr) {
            g_library->close(savefile);
        }
    }
    Classifier c;
    c.classifier->SetLinkType(1);
    // Handed over as the capture library does, counted at the end as after a call of pcap_dispatch.
    auto* user = reinterpret_cast<u_char*>(c.classifier.get());
    for (auto _ : state) {
        pcap_pkthdr header{};
        for (const auto& [offset, length] : frames.at) {
            header.caplen = header.len = length;
            sources::PacketClassifier::OnPacket(user, &header, frames.bytes.data() + offset);
        }
        c.classifier->CountQueued();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(frames.at.size()));
}
BENCHMARK(BM_ClassifyFramesInMemory)->Unit(benchmark::kMillisecond);

void BM_LoadAndCompactNationalRanges(benchmark::State& state)
{
    std::size_t kept = 0;
    for (auto _ : state) {
        sources::tranges list;
        sources::tranges6 list6;
        sources::LoadRanges(list, list6, g_national, {});
        sources::CompactRanges(list);
        kept = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["lines"] = kNationalLines;
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_LoadAndCompactNationalRanges)->Unit(benchmark::kMillisecond);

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
    // On processor time: the machines this runs on are shared, and time spent waiting for a processor is no
    // one's cost.
    const double bare = reporter.cpuPerIteration("BM_BareSavefileLoop/min_time:2.000");
    const double classify = reporter.cpuPerIteration("BM_ClassifySavefile/min_time:2.000");
    if (bare > 0.0 && classify > 0.0) {
        std::printf("classified / bare packets per second, from the table: %.2f (%.1f ns a packet bare, %.1f ns "
                    "classified)\n",
                    bare / classify, bare * 1e9 / kPackets, classify * 1e9 / kPackets);
    }
    // The same ratio measured in turns, on this thread's processor time, the best of several rounds each: what
    // other processes do to the machine between the two benchmarks of the table does not skew it.
    Classifier c;
    double bestBare = 1e9;
    double bestClassify = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double t0 = ThreadCpuSeconds();
        BareLoop();
        const double t1 = ThreadCpuSeconds();
        c.Run();
        const double t2 = ThreadCpuSeconds();
        bestBare = std::min(bestBare, t1 - t0);
        bestClassify = std::min(bestClassify, t2 - t1);
    }
    std::printf("classified / bare packets per second, in turns: %.2f (goal >= 0.95; %.1f ns a packet read, "
                "%.1f ns more classified)\n",
                bestBare / bestClassify, bestBare * 1e9 / kPackets, (bestClassify - bestBare) * 1e9 / kPackets);
    const double load = reporter.perIteration("BM_LoadAndCompactNationalRanges");
    if (load > 0.0) {
        std::printf("loading and compacting %d national ranges: %.2f ms\n", kNationalLines, load * 1000.0);
    }
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
