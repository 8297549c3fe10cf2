// One read of the TCP sockets per cgroup (a sock_diag dump of IPv4 and IPv6 with tcp_info, the destroy notices,
// the counting) with 1,000 TCP sockets open (500 connections, both ends), and with none: the kernel walks its
// whole table of connections for any dump, so the second is the floor that no reader of sock_diag goes under.
// Target: at most 0.2 ms CPU a read. As root, in a network namespace of its own whose loopback interface also
// holds 198.51.100.2, the counted link's address, so that the sockets are counted as a link's are; otherwise in
// the caller's namespace, on 127.0.0.1, which the counting drops after the dump.
#include "sources/TcpUsage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnivelo;

namespace {

constexpr quint32 kLinkAddress = 0xC6336402; // 198.51.100.2
bool gOwnNamespace = false;

void OwnNamespace()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "not root: reading the caller's network namespace, with its other sockets\n");
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0 ||
        std::system("ip address add 198.51.100.2/32 dev lo") != 0) {
        std::fprintf(stderr, "cannot make a network namespace\n");
        std::exit(1);
    }
    gOwnNamespace = true;
}

// Connections whose two ends stay open until the returned descriptors are closed.
std::vector<int> OpenConnections(int count)
{
    std::vector<int> fds;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(gOwnNamespace ? kLinkAddress : INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "cannot listen\n");
        std::exit(1);
    }
    fds.push_back(listener);
    for (int i = 0; i < count; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            std::fprintf(stderr, "cannot open connection %d\n", i);
            std::exit(1);
        }
        const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A byte each way, so that every socket has figures.
        char byte = 'x';
        if (server < 0 || ::write(client, &byte, 1) != 1 || ::read(server, &byte, 1) != 1 ||
            ::write(server, &byte, 1) != 1 || ::read(client, &byte, 1) != 1) {
            std::fprintf(stderr, "connection %d does not carry\n", i);
            std::exit(1);
        }
        fds.push_back(client);
        fds.push_back(server);
    }
    return fds;
}

void Read(benchmark::State& state)
{
    const std::vector<int> connections = OpenConnections(int(state.range(0)) / 2);
    sources::AdapterAddresses link;
    link.ipv4 = {kLinkAddress};
    sources::TcpUsage usage;
    sources::TcpUsageRead read = usage.Read(link);
    if (!read.complete) {
        state.SkipWithError("sock_diag did not answer");
    }
    for (auto _ : state) {
        read = usage.Read(link);
        benchmark::DoNotOptimize(read);
    }
    for (const int fd : connections) {
        ::close(fd);
    }
}
BENCHMARK(Read)->ArgName("sockets")->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    OwnNamespace();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
