// The capture thread measured on live traffic, against a bare libpcap loop capturing the same link at the same
// time; scripts/bench-capture-live drives it, with the traffic coming over a veth pair from a network namespace of
// its own. One program with a mode each:
//
//   capture_live bare IFACE SECONDS             a libpcap loop that only counts the packets
//   capture_live meter IFACE DATAFOLDER SECONDS the meter's capture thread (sources::trede) on IFACE
//   capture_live send DST4 DST6 PORT RATE SECONDS SRC4,SRC6...
//                                               UDP to DST4 and DST6 at RATE packets a second in all, one thread
//                                               per pair of source addresses
//   capture_live sink PORT                      holds the UDP port on both families and never reads it
//   capture_live ranges DATAFOLDER LINE...      writes rangesnac.txt and rangesloc.txt, LINEs among the national
//
// The two capturers print "ready" once their capture is open. Their window starts at SIGUSR1 (sent just before
// the first packet) and ends at SIGTERM or SIGINT (sent once the last packet has been delivered), or at SECONDS
// after "ready" when no signal comes; they then print one line of key=value figures. CPU time is the whole
// process's, user and system, over the window.
#include "sources/Pcap.h"
#include "sources/SharedAdapterList.h"
#include "sources/trede.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tarnivelo;

namespace {

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "capture_live: %s\n", why.c_str());
    std::exit(1);
}

int ParseInt(const char* text, const char* what)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000000) {
        Fail(std::string("bad ") + what + ": " + text);
    }
    return int(value);
}

void Ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// ---- bare: the floor the meter is measured against ----

pcap_t* g_bare = nullptr;
volatile sig_atomic_t g_startAsked = 0;
volatile sig_atomic_t g_stopAsked = 0;

// The loop sleeps in the library's poll for as long as no block of packets is complete, so a signal has to wake it.
void OnBareSignal(int signal)
{
    if (signal == SIGUSR1) {
        g_startAsked = 1;
    } else {
        g_stopAsked = 1;
    }
    pcap_breakloop(g_bare);
}

void CountPacket(u_char* packets, const pcap_pkthdr*, const u_char*)
{
    ++*reinterpret_cast<std::int64_t*>(packets);
}

int Bare(const char* adapter, int seconds)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    g_bare = pcap_create(adapter, error);
    if (g_bare == nullptr) {
        Fail(error);
    }
    // The library's defaults but for the read time-out, which is the meter's.
    pcap_set_timeout(g_bare, sources::trede::ReadTimeoutMs);
    if (pcap_activate(g_bare) < 0) {
        Fail(pcap_geterr(g_bare));
    }
    struct sigaction action {};
    action.sa_handler = &OnBareSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGUSR1, SIGTERM, SIGINT, SIGALRM}) {
        sigaction(signal, &action, nullptr);
    }
    alarm(unsigned(seconds));

    std::int64_t packets = 0;
    std::int64_t packetsAtStart = 0;
    double cpuAtStart = ProcessCpuSeconds();
    bool started = false;
    Ready();
    for (;;) {
        const int result = pcap_dispatch(g_bare, -1, &CountPacket, reinterpret_cast<u_char*>(&packets));
        if (g_startAsked && !started) {
            started = true;
            cpuAtStart = ProcessCpuSeconds();
            packetsAtStart = packets;
        }
        if (g_stopAsked) {
            break;
        }
        if (result < 0 && result != PCAP_ERROR_BREAK) {
            Fail(pcap_geterr(g_bare));
        }
    }
    const double cpu = ProcessCpuSeconds() - cpuAtStart;
    pcap_stat stats{};
    if (pcap_stats(g_bare, &stats) != 0) {
        Fail(pcap_geterr(g_bare));
    }
    std::printf("bare packets=%lld drop=%u ifdrop=%u cpu=%.6f\n", static_cast<long long>(packets - packetsAtStart),
                stats.ps_drop, stats.ps_ifdrop, cpu);
    pcap_close(g_bare);
    return 0;
}

// ---- meter: the capture thread as the program runs it ----

struct CounterValues {
    quint64 downnac = 0;
    quint64 downint = 0;
    quint64 upnac = 0;
    quint64 upint = 0;
};

CounterValues Read(const sources::CaptureCounters& counters)
{
    return {counters.downnac.load(), counters.downint.load(), counters.upnac.load(), counters.upint.load()};
}

int Meter(const char* adapter, const char* dataFolder, int seconds)
{
    const std::shared_ptr<const sources::Pcap> library = sources::Pcap::Load(sources::Pcap::DefaultLibraryNames());
    if (!library) {
        Fail("libpcap (libpcap.so.1 or libpcap.so.0.8) is not installed");
    }
    // Taken with sigtimedwait by this thread alone: the capture thread, started below, inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGUSR1, SIGTERM, SIGINT}) {
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sources::SharedAdapterList adapters;
    std::atomic<int> rangeMessages{0};
    auto meter = std::make_unique<sources::trede>(
        library, QString::fromLocal8Bit(adapter), QFile::decodeName(dataFolder), adapters,
        [&rangeMessages](const QStringList& messages) { rangeMessages += int(messages.size()); });
    // Open, and counting: nothing is counted before the adapter's address is known.
    const double openBy = MonotonicSeconds() + 10.0;
    while (!meter->CaptureOpen() || !meter->Addressed()) {
        if (MonotonicSeconds() > openBy) {
            Fail("the capture thread did not open " + std::string(adapter) + ": " +
                 meter->LastOpenError().toStdString());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const auto waitUntil = [&signals](double deadline) {
        const double left = std::max(0.0, deadline - MonotonicSeconds());
        timespec timeout{time_t(left), long((left - double(time_t(left))) * 1e9)};
        return sigtimedwait(&signals, nullptr, &timeout);
    };
    const double deadline = MonotonicSeconds() + seconds;
    double cpuAtStart = ProcessCpuSeconds();
    CounterValues atStart = Read(meter->Counters());
    quint64 dropsAtStart = meter->DroppedPackets();
    Ready();
    int signal = waitUntil(deadline);
    if (signal == SIGUSR1) {
        cpuAtStart = ProcessCpuSeconds();
        atStart = Read(meter->Counters());
        dropsAtStart = meter->DroppedPackets();
        signal = waitUntil(deadline);
    }
    const double cpu = ProcessCpuSeconds() - cpuAtStart;
    const CounterValues atEnd = Read(meter->Counters());
    // The thread reads the kernel's drop count once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const quint64 drops = meter->DroppedPackets() - dropsAtStart;
    meter.reset();
    std::printf("meter downnac=%llu downint=%llu upnac=%llu upint=%llu dropped=%llu cpu=%.6f rangemessages=%d\n",
                static_cast<unsigned long long>(atEnd.downnac - atStart.downnac),
                static_cast<unsigned long long>(atEnd.downint - atStart.downint),
                static_cast<unsigned long long>(atEnd.upnac - atStart.upnac),
                static_cast<unsigned long long>(atEnd.upint - atStart.upint), static_cast<unsigned long long>(drops),
                cpu, rangeMessages.load());
    return 0;
}

// ---- send: the traffic of several hosts ----

constexpr int kSmallPayload = 18;
constexpr int kFullIpPacket = 1500;
constexpr int kUdpHeader = 8;
constexpr int kIpv4Header = 20;
constexpr int kIpv6Header = 40;
// sendmmsg takes at most this many datagrams a call.
constexpr int kBatch = 1024;

struct Family {
    int socket = -1;
    std::string source;
    int fullPayload = 0;
    int ipHeader = 0;
    // kBatch + 1 datagrams, small and full-size in turns from the first, so that a batch can start with either.
    std::vector<iovec> iovs;
    std::vector<mmsghdr> messages;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
};

struct Sender {
    Family families[2]; // IPv4, IPv6
};

std::vector<char> g_payload(kFullIpPacket, 'x');

void OpenFamily(Family& family, int domain, const std::string& source, const std::string& destination, int port)
{
    family.source = source;
    family.socket = socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (family.socket < 0) {
        Fail("socket: " + std::string(std::strerror(errno)));
    }
    const int bufferBytes = 4 * 1024 * 1024;
    setsockopt(family.socket, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_storage from{};
    sockaddr_storage to{};
    socklen_t length = 0;
    bool parsed = false;
    if (domain == AF_INET) {
        auto& f = reinterpret_cast<sockaddr_in&>(from);
        auto& t = reinterpret_cast<sockaddr_in&>(to);
        f.sin_family = t.sin_family = AF_INET;
        t.sin_port = htons(std::uint16_t(port));
        parsed = inet_pton(AF_INET, source.c_str(), &f.sin_addr) == 1 &&
                 inet_pton(AF_INET, destination.c_str(), &t.sin_addr) == 1;
        length = sizeof(sockaddr_in);
        family.ipHeader = kIpv4Header;
    } else {
        auto& f = reinterpret_cast<sockaddr_in6&>(from);
        auto& t = reinterpret_cast<sockaddr_in6&>(to);
        f.sin6_family = t.sin6_family = AF_INET6;
        t.sin6_port = htons(std::uint16_t(port));
        parsed = inet_pton(AF_INET6, source.c_str(), &f.sin6_addr) == 1 &&
                 inet_pton(AF_INET6, destination.c_str(), &t.sin6_addr) == 1;
        length = sizeof(sockaddr_in6);
        family.ipHeader = kIpv6Header;
    }
    if (!parsed) {
        Fail("bad address: " + source + " or " + destination);
    }
    if (bind(family.socket, reinterpret_cast<sockaddr*>(&from), length) != 0 ||
        connect(family.socket, reinterpret_cast<sockaddr*>(&to), length) != 0) {
        Fail("cannot send from " + source + " to " + destination + ": " + std::strerror(errno));
    }
    family.fullPayload = kFullIpPacket - family.ipHeader - kUdpHeader;
    family.iovs.resize(kBatch + 1);
    family.messages.resize(kBatch + 1);
    for (int i = 0; i <= kBatch; ++i) {
        family.iovs[i] = {g_payload.data(), std::size_t(i % 2 == 0 ? kSmallPayload : family.fullPayload)};
        family.messages[i] = {};
        family.messages[i].msg_hdr.msg_iov = &family.iovs[i];
        family.messages[i].msg_hdr.msg_iovlen = 1;
    }
}

// Sends count more datagrams of the family, continuing its turns of small and full-size ones.
void SendMore(Family& family, std::uint64_t count)
{
    while (count > 0) {
        const unsigned batch = unsigned(std::min<std::uint64_t>(count, kBatch));
        const int sent = sendmmsg(family.socket, &family.messages[family.packets % 2], batch, 0);
        if (sent <= 0) {
            if (sent < 0 && errno != EINTR && errno != ENOBUFS && errno != EAGAIN) {
                Fail("sendmmsg from " + family.source + ": " + std::strerror(errno));
            }
            continue;
        }
        for (int i = 0; i < sent; ++i) {
            const bool small = (family.packets + std::uint64_t(i)) % 2 == 0;
            family.bytes += std::uint64_t(family.ipHeader + kUdpHeader + (small ? kSmallPayload : family.fullPayload));
        }
        family.packets += std::uint64_t(sent);
        count -= std::uint64_t(sent);
    }
}

timespec AddNanoseconds(timespec t, std::int64_t nanoseconds)
{
    const std::int64_t total = std::int64_t(t.tv_nsec) + nanoseconds;
    t.tv_sec += time_t(total / 1000000000);
    t.tv_nsec = long(total % 1000000000);
    return t;
}

double SecondsBetween(const timespec& from, const timespec& to)
{
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9;
}

// Each millisecond, the datagrams due by then at the thread's share of the rate, IPv4 and IPv6 in turns.
void Pace(Sender& sender, double rate, int seconds, timespec start)
{
    const std::int64_t tick = 1000000;
    const timespec end = AddNanoseconds(start, std::int64_t(seconds) * 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &start, nullptr);
    std::uint64_t sent = 0;
    for (timespec next = start;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed = std::min(SecondsBetween(start, now), double(seconds));
        const auto due = std::uint64_t(rate * elapsed);
        if (due > sent) {
            // Packet k is IPv4 when k is even.
            SendMore(sender.families[0], (due + 1) / 2 - (sent + 1) / 2);
            SendMore(sender.families[1], due / 2 - sent / 2);
            sent = due;
        }
        if (SecondsBetween(now, end) <= 0.0) {
            break;
        }
        next = AddNanoseconds(next, tick);
        if (SecondsBetween(next, end) < 0.0) {
            next = end;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

int Send(int argc, char** argv)
{
    if (argc < 8) {
        Fail("send DST4 DST6 PORT RATE SECONDS SRC4,SRC6...");
    }
    const std::string destination4 = argv[2];
    const std::string destination6 = argv[3];
    const int port = ParseInt(argv[4], "port");
    const int rate = ParseInt(argv[5], "rate");
    const int seconds = ParseInt(argv[6], "seconds");
    std::vector<Sender> senders(std::size_t(argc - 7));
    for (int i = 7; i < argc; ++i) {
        const std::string pair = argv[i];
        const std::size_t comma = pair.find(',');
        if (comma == std::string::npos) {
            Fail("a source is SRC4,SRC6: " + pair);
        }
        Sender& sender = senders[std::size_t(i - 7)];
        OpenFamily(sender.families[0], AF_INET, pair.substr(0, comma), destination4, port);
        OpenFamily(sender.families[1], AF_INET6, pair.substr(comma + 1), destination6, port);
    }
    // Every thread starts on the same tick.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    start = AddNanoseconds(start, 20000000);
    const double share = double(rate) / double(senders.size());
    std::vector<std::thread> threads;
    for (Sender& sender : senders) {
        threads.emplace_back([&sender, share, seconds, start] { Pace(sender, share, seconds, start); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    std::uint64_t packets = 0;
    for (const Sender& sender : senders) {
        for (int f = 0; f < 2; ++f) {
            const Family& family = sender.families[f];
            std::printf("sent family=%d source=%s packets=%llu bytes=%llu\n", f == 0 ? 4 : 6, family.source.c_str(),
                        static_cast<unsigned long long>(family.packets), static_cast<unsigned long long>(family.bytes));
            packets += family.packets;
            close(family.socket);
        }
    }
    const double elapsed = SecondsBetween(start, end);
    std::printf("send packets=%llu seconds=%.3f rate=%.0f\n", static_cast<unsigned long long>(packets), elapsed,
                double(packets) / elapsed);
    return 0;
}

// ---- sink: a port that answers nothing ----

// Datagrams to a port nobody holds are answered with ICMP errors, which would be captured too. A socket that is
// never read takes them without a word; once its small buffer is full the kernel drops the rest there, after the
// capture has seen them.
int Sink(const char* portText)
{
    const int port = ParseInt(portText, "port");
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int no = 0;
    const int smallest = 1;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(std::uint16_t(port));
    address.sin6_addr = in6addr_any;
    if (fd < 0 || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("cannot hold UDP port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    Ready();
    int signal = 0;
    sigwait(&signals, &signal);
    close(fd);
    return 0;
}

// ---- ranges: the data folder's range files ----

constexpr int kNationalLines = 10000;
constexpr int kLocalLines = 100;

QByteArray Dotted(quint32 a)
{
    return QByteArray::number(a >> 24) + '.' + QByteArray::number((a >> 16) & 0xFF) + '.' +
           QByteArray::number((a >> 8) & 0xFF) + '.' + QByteArray::number(a & 0xFF);
}

using Ipv6 = std::array<std::uint8_t, 16>;

QByteArray Text(const Ipv6& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return QByteArray(text);
}

// Clears the bits after the first prefixLength.
Ipv6 Network(Ipv6 address, int prefixLength)
{
    for (int bit = prefixLength; bit < 128; ++bit) {
        address[std::size_t(bit / 8)] &= std::uint8_t(~(0x80u >> (bit % 8)));
    }
    return address;
}

// An address of the blocks the registries hand out (2001::/16, 2003::/16 and the /12 of each registry), never
// in the documentation block, which the benchmark's own hosts use.
Ipv6 RandomGlobalAddress(std::mt19937& random)
{
    static constexpr std::uint16_t kBlocks[] = {0x2001, 0x2003, 0x2400, 0x2600, 0x2800, 0x2A00, 0x2C00};
    Ipv6 address{};
    for (std::uint8_t& byte : address) {
        byte = std::uint8_t(random());
    }
    const std::uint16_t block = kBlocks[random() % std::size(kBlocks)];
    address[0] = std::uint8_t(block >> 8);
    if (block == 0x2001 || block == 0x2003) {
        address[1] = std::uint8_t(block);
        if (block == 0x2001) {
            // Even a /19 of 2001:2000:: and above leaves out 2001:db8::/32.
            address[2] = std::uint8_t(address[2] | 0x20);
        }
    } else {
        address[1] = std::uint8_t((block & 0xF0) | (address[1] & 0x0F));
    }
    return address;
}

// As a country's list would have them: IPv4 prefixes of /12 to /24, IPv6 prefixes of /19 to /48, some explicit
// ranges and single addresses, a comment now and then. None of them covers 10.0.0.0/8 or 2001:db8::/32: the
// benchmark's hosts are classified by the given lines alone.
QByteArray NationalRanges(std::mt19937& random, const QStringList& given)
{
    QByteArray out = "# ranges nacionais\n";
    for (int i = 0; i < kNationalLines; ++i) {
        quint32 base = random();
        while ((base >> 24) == 10) {
            base = random();
        }
        switch (i % 10) {
        case 0: out += Dotted(base) + " - " + Dotted(base + random() % 5000) + "\n"; break;
        case 1: out += Dotted(base) + "   # cliente\n"; break;
        default: out += Dotted(base) + "/" + QByteArray::number(12 + random() % 13) + "\n"; break;
        }
    }
    out += "# IPv6\n";
    for (int i = 0; i < kNationalLines; ++i) {
        const Ipv6 address = RandomGlobalAddress(random);
        switch (i % 10) {
        case 0: {
            // A few /64 subnets of one site.
            Ipv6 upper = Network(address, 64);
            upper[7] = std::uint8_t(upper[7] | (random() % 16));
            for (std::size_t b = 8; b < 16; ++b) {
                upper[b] = 0xFF;
            }
            out += Text(Network(address, 64)) + " - " + Text(upper) + "\n";
            break;
        }
        case 1: out += Text(address) + "   # cliente\n"; break;
        default: {
            const int length = 19 + int(random() % 30);
            out += Text(Network(address, length)) + "/" + QByteArray::number(length) + "\n";
            break;
        }
        }
        if (i == kNationalLines / 2) {
            for (const QString& line : given) {
                out += line.toLatin1() + "\n";
            }
        }
    }
    return out;
}

// Private and multicast blocks and small ranges, as bench_capture writes them, and IPv6's unique local,
// link-local and multicast blocks. 10.0.0.0/8 is left out: the benchmark's hosts are there.
QByteArray LocalRanges(std::mt19937& random)
{
    QByteArray out = "172.16.0.0/12\n192.168.0.0/16\n224.0.0.0/4\n255.255.255.255\nfc00::/7\nfe80::/10\nff00::/8\n";
    for (int i = 7; i < kLocalLines; ++i) {
        quint32 base = random();
        while ((base >> 24) == 10) {
            base = random();
        }
        out += Dotted(base) + " - " + Dotted(base + random() % 300) + "\n";
    }
    return out;
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        Fail("cannot write " + path.toStdString());
    }
}

int Ranges(int argc, char** argv)
{
    if (argc < 3) {
        Fail("ranges DATAFOLDER LINE...");
    }
    const QDir folder(QFile::decodeName(argv[2]));
    QStringList given;
    for (int i = 3; i < argc; ++i) {
        given.push_back(QString::fromLocal8Bit(argv[i]));
    }
    std::mt19937 random(424242);
    WriteFile(folder.filePath(QString::fromLatin1(sources::trede::NationalRangesFile)), NationalRanges(random, given));
    WriteFile(folder.filePath(QString::fromLatin1(sources::trede::LocalRangesFile)), LocalRanges(random));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "bare" && argc == 4) {
        return Bare(argv[2], ParseInt(argv[3], "seconds"));
    }
    if (mode == "meter" && argc == 5) {
        return Meter(argv[2], argv[3], ParseInt(argv[4], "seconds"));
    }
    if (mode == "send") {
        return Send(argc, argv);
    }
    if (mode == "sink" && argc == 3) {
        return Sink(argv[2]);
    }
    if (mode == "ranges") {
        return Ranges(argc, argv);
    }
    std::fprintf(stderr, "usage: capture_live bare IFACE SECONDS\n"
                         "       capture_live meter IFACE DATAFOLDER SECONDS\n"
                         "       capture_live send DST4 DST6 PORT RATE SECONDS SRC4,SRC6...\n"
                         "       capture_live sink PORT\n"
                         "       capture_live ranges DATAFOLDER LINE...\n");
    return 2;
}
