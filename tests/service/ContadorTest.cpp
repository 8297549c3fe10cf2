// The counting service end to end, as root: the real service with only its two capabilities, counting real
// traffic of processes in cgroups of the test's own, between two network namespaces of the test's own.

#include "CgroupTree.h"
#include "ContadorWire.h"
#include "CounterService.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnivelo::contador {
namespace {

using testsupport::inNamespace;
using testsupport::NamespacePair;

// The user whose login the counted cgroups are in, and another user who has a login of their own.
constexpr uid_t LoginUid = 61234;
constexpr uid_t OtherUid = 61235;
// An IPv4 header of 20 bytes and a UDP header of 8; IPv6's header is 40 bytes.
constexpr std::uint64_t Udp4Headers = 28;
constexpr std::uint64_t Udp6Headers = 48;
// An IPv4 and a TCP header without options, and both with the most options they can carry.
constexpr std::uint64_t LeastTcp4Headers = 40;
constexpr std::uint64_t MostTcp4Headers = 120;

struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
};

Endpoint endpoint(const QString& text, quint16 port)
{
    Endpoint out;
    const QByteArray ascii = text.toLatin1();
    if (text.contains(QLatin1Char(':'))) {
        auto* ip6 = reinterpret_cast<sockaddr_in6*>(&out.address);
        ip6->sin6_family = AF_INET6;
        ip6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, ascii.constData(), &ip6->sin6_addr);
        out.length = sizeof(sockaddr_in6);
    } else {
        auto* ip4 = reinterpret_cast<sockaddr_in*>(&out.address);
        ip4->sin_family = AF_INET;
        ip4->sin_port = htons(port);
        ::inet_pton(AF_INET, ascii.constData(), &ip4->sin_addr);
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

// A socket of the given type bound to `address` in the namespace; -1 when it could not be made.
int boundIn(const QString& ns, const Endpoint& address, int type)
{
    return inNamespace(ns, [&] {
        const int fd = ::socket(address.address.ss_family, type | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
            (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
            return -1;
        }
        return fd;
    });
}

int namespaceFd(const QString& ns)
{
    return ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY | O_CLOEXEC);
}

// Runs `work` in a child process that has moved itself into a cgroup (through its open cgroup.procs) and into a
// network namespace, so that every socket it opens belongs to both; true when the child ended well. Between fork
// and exit the child makes system calls only.
template <typename Work> bool inChild(int procs, int ns, Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::write(procs, "0", 1) != 1 || ::setns(ns, CLONE_NEWNET) != 0) {
            ::_exit(100);
        }
        ::_exit(work() ? 0 : 101);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends `count` datagrams of `size` bytes, each answered before the next when `echoed`.
bool sendDatagrams(const Endpoint& to, int count, std::size_t size, bool echoed)
{
    const int fd = ::socket(to.address.ss_family, SOCK_DGRAM, 0);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    char payload[2048] = {};
    for (int i = 0; i < count; ++i) {
        if (::sendto(fd, payload, size, 0, reinterpret_cast<const sockaddr*>(&to.address), to.length) !=
            ssize_t(size)) {
            return false;
        }
        if (echoed && ::recv(fd, payload, sizeof(payload), 0) != ssize_t(size)) {
            return false;
        }
    }
    return ::close(fd) == 0;
}

// Answers `count` datagrams with themselves.
std::thread echoDatagrams(int fd, int count)
{
    return std::thread([fd, count] {
        char buffer[2048];
        for (int i = 0; i < count; ++i) {
            sockaddr_storage from{};
            socklen_t length = sizeof(from);
            const ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) {
                return;
            }
            ::sendto(fd, buffer, std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&from), length);
        }
    });
}

// Reads to the end, giving how many bytes came.
std::uint64_t drain(int fd)
{
    std::uint64_t total = 0;
    char buffer[16384];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
        total += std::uint64_t(n);
    }
    return total;
}

bool sendAll(int fd, std::uint64_t bytes)
{
    static const char payload[16384] = {};
    while (bytes > 0) {
        const ssize_t n = ::send(fd, payload, std::min<std::uint64_t>(bytes, sizeof(payload)), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes -= std::uint64_t(n);
    }
    return true;
}

// One TCP connection: `up` bytes to the server, then `down` bytes back once the server has all of them.
bool exchangeOverTcp(const Endpoint& server, std::uint64_t up, std::uint64_t down)
{
    const int fd = ::socket(server.address.ss_family, SOCK_STREAM, 0);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0 || !sendAll(fd, up) ||
        ::shutdown(fd, SHUT_WR) != 0) {
        return false;
    }
    const bool whole = drain(fd) == down;
    return ::close(fd) == 0 && whole;
}

std::thread serveTcp(int listener, std::uint64_t down)
{
    return std::thread([listener, down] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        drain(fd);
        sendAll(fd, down);
        ::close(fd);
    });
}

std::optional<WireRecord> recordOf(const std::vector<WireRecord>& records, std::uint64_t cgroup, int ifindex,
                                   Direction direction)
{
    for (const WireRecord& record : records) {
        if (record.cgroup == cgroup && record.ifindex == std::uint32_t(ifindex) && record.direction == direction) {
            return record;
        }
    }
    return std::nullopt;
}

std::set<std::uint64_t> cgroupsOf(const std::vector<WireRecord>& records)
{
    std::set<std::uint64_t> out;
    for (const WireRecord& record : records) {
        out.insert(record.cgroup);
    }
    return out;
}

QString loginSlice(uid_t uid)
{
    return QStringLiteral("user.slice/user-%1.slice").arg(uid);
}

class ContadorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_unavailable = new QString(CounterService::unavailable());
        if (CgroupTree::mountPoint().isEmpty()) {
            *s_unavailable = QStringLiteral("no cgroup2 hierarchy is mounted");
        }
        if (s_unavailable->isEmpty()) {
            s_service = new CounterService;
            s_failure = new QString(s_service->start());
        }
    }
    static void TearDownTestSuite()
    {
        // It leaves as it should: its programs detached, its socket removed.
        if (s_service && s_failure->isEmpty()) {
            const QString socket = s_service->socketPath();
            EXPECT_EQ(s_service->stop(), 0) << s_service->output().toStdString();
            EXPECT_FALSE(QFile::exists(socket));
        }
        delete s_service;
        s_service = nullptr;
        delete s_failure;
        s_failure = nullptr;
        delete s_unavailable;
        s_unavailable = nullptr;
    }

    void SetUp() override
    {
        if (!s_unavailable->isEmpty()) {
            GTEST_SKIP() << s_unavailable->toStdString();
        }
        ASSERT_EQ(*s_failure, QString());
        const QString made = m_net.Make(QStringLiteral("ctr"), QStringLiteral("10.231"));
        if (!m_net.available()) {
            GTEST_SKIP() << made.toStdString();
        }
        ASSERT_EQ(made, QString());
        // IPv6 beside IPv4, usable at once (no duplicate address detection).
        const QString prefix = QStringLiteral("fd7a:%1::").arg(QRandomGenerator::global()->bounded(0xffff), 0, 16);
        m_address6A = prefix + QLatin1Char('1');
        m_address6B = prefix + QLatin1Char('2');
        ASSERT_EQ(
            NamespacePair::ip({"-n", m_net.nsA, "address", "add", m_address6A + "/64", "dev", m_net.veth, "nodad"}),
            QString());
        ASSERT_EQ(
            NamespacePair::ip({"-n", m_net.nsB, "address", "add", m_address6B + "/64", "dev", m_net.peer, "nodad"}),
            QString());
        m_ifindex = inNamespace(m_net.nsA, [&] { return int(::if_nametoindex(m_net.veth.toLocal8Bit().constData())); });
        ASSERT_GT(m_ifindex, 0);
        m_nsA = namespaceFd(m_net.nsA);
        ASSERT_GE(m_nsA, 0);
    }
    void TearDown() override
    {
        if (m_nsA >= 0) {
            ::close(m_nsA);
        }
    }

    // A cgroup of the test's under the user's login slice, its id and its cgroup.procs open for the children.
    struct Cgroup {
        QString path;
        std::uint64_t id = 0;
        int procs = -1;
        ~Cgroup()
        {
            if (procs >= 0) {
                ::close(procs);
            }
        }
    };
    std::unique_ptr<Cgroup> makeCgroup(uid_t uid, const QString& name)
    {
        auto cgroup = std::make_unique<Cgroup>();
        cgroup->path = loginSlice(uid) + QStringLiteral("/tarnivelo-test-%1-%2.scope").arg(::getpid()).arg(name);
        EXPECT_EQ(m_cgroups.make(cgroup->path), QString());
        cgroup->id = m_cgroups.id(cgroup->path);
        cgroup->procs = m_cgroups.openProcs(cgroup->path);
        EXPECT_NE(cgroup->id, 0u);
        EXPECT_GE(cgroup->procs, 0);
        return cgroup;
    }

    std::vector<WireRecord> figuresOf(uid_t uid)
    {
        const std::optional<std::vector<WireRecord>> records = s_service->read(uid);
        EXPECT_TRUE(records.has_value()) << "no answer for uid " << uid;
        return records.value_or(std::vector<WireRecord>{});
    }

    static QString* s_unavailable;
    static QString* s_failure;
    static CounterService* s_service;

    NamespacePair m_net;
    CgroupTree m_cgroups;
    QString m_address6A, m_address6B;
    int m_ifindex = 0;
    int m_nsA = -1;
};

QString* ContadorTest::s_unavailable = nullptr;
QString* ContadorTest::s_failure = nullptr;
CounterService* ContadorTest::s_service = nullptr;

TEST_F(ContadorTest, RunsAsItsOwnUserWithOnlyBpfAndNetAdmin)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(s_service->pid()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(status.readAll());
    const quint64 two = (quint64(1) << CAP_BPF) | (quint64(1) << CAP_NET_ADMIN);
    const QString expected = QStringLiteral("%1").arg(two, 16, 16, QLatin1Char('0'));
    for (const char* set : {"CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
        EXPECT_TRUE(text.contains(QStringLiteral("%1:\t%2\n").arg(QLatin1String(set), expected))) << set << "\n"
                                                                                                  << text.toStdString();
    }
    const QString uid = QString::number(CounterService::ServiceUid);
    EXPECT_TRUE(text.contains(QStringLiteral("Uid:\t%1\t%1\t%1\t%1\n").arg(uid))) << text.toStdString();
}

TEST_F(ContadorTest, CountsTcpAndUdpOfTwoCgroupsByInterfaceAndDirection)
{
    const std::unique_ptr<Cgroup> tcp = makeCgroup(LoginUid, QStringLiteral("tcp"));
    const std::unique_ptr<Cgroup> udp = makeCgroup(LoginUid, QStringLiteral("udp"));
    constexpr std::uint64_t up = 300'000;
    constexpr std::uint64_t down = 120'000;
    constexpr int datagrams = 10;
    constexpr std::size_t size = 1000;

    const Endpoint tcpServer = endpoint(m_net.addressB, 7001);
    const int listener = boundIn(m_net.nsB, tcpServer, SOCK_STREAM);
    ASSERT_GE(listener, 0);
    std::thread server = serveTcp(listener, down);
    EXPECT_TRUE(inChild(tcp->procs, m_nsA, [&] { return exchangeOverTcp(tcpServer, up, down); }));
    server.join();
    ::close(listener);

    const Endpoint udp4 = endpoint(m_net.addressB, 7002);
    const Endpoint udp6 = endpoint(m_address6B, 7002);
    const int echo4 = boundIn(m_net.nsB, udp4, SOCK_DGRAM);
    const int echo6 = boundIn(m_net.nsB, udp6, SOCK_DGRAM);
    ASSERT_GE(echo4, 0);
    ASSERT_GE(echo6, 0);
    std::thread echoing4 = echoDatagrams(echo4, datagrams);
    std::thread echoing6 = echoDatagrams(echo6, datagrams);
    EXPECT_TRUE(inChild(udp->procs, m_nsA, [&] {
        return sendDatagrams(udp4, datagrams, size, true) && sendDatagrams(udp6, datagrams, size, true);
    }));
    echoing4.join();
    echoing6.join();
    ::close(echo4);
    ::close(echo6);

    const std::vector<WireRecord> records = figuresOf(LoginUid);
    // UDP: every datagram is one IP packet of its payload and headers, either way.
    for (const Direction direction : {Direction::Sent, Direction::Received}) {
        const std::optional<WireRecord> record = recordOf(records, udp->id, m_ifindex, direction);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->bytes, datagrams * (size + Udp4Headers) + datagrams * (size + Udp6Headers));
        EXPECT_EQ(record->packets, std::uint64_t(2 * datagrams));
    }
    // TCP: the payload each way, and between the least and the most headers for each packet counted.
    const struct {
        Direction direction;
        std::uint64_t payload;
    } tcpCases[] = {{Direction::Sent, up}, {Direction::Received, down}};
    for (const auto& c : tcpCases) {
        const std::optional<WireRecord> record = recordOf(records, tcp->id, m_ifindex, c.direction);
        ASSERT_TRUE(record.has_value());
        EXPECT_GE(record->bytes, c.payload + record->packets * LeastTcp4Headers);
        EXPECT_LE(record->bytes, c.payload + record->packets * MostTcp4Headers);
    }
    // Nothing else of theirs: each went out through the one interface only.
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [&](const WireRecord& r) { return r.cgroup == tcp->id || r.cgroup == udp->id; }),
              4);
}

TEST_F(ContadorTest, CountsEachOfManyShortLivedProcesses)
{
    // Each process in a scope of its own that is gone when the service is asked, as an application's is.
    constexpr int processes = 200;
    constexpr std::size_t size = 200;
    const Endpoint to = endpoint(m_net.addressB, 7003);
    const int sink = boundIn(m_net.nsB, to, SOCK_DGRAM);
    ASSERT_GE(sink, 0);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < processes; ++i) {
        std::unique_ptr<Cgroup> scope = makeCgroup(LoginUid, QStringLiteral("short-%1").arg(i));
        ASSERT_TRUE(inChild(scope->procs, m_nsA, [&] { return sendDatagrams(to, 1, size, false); })) << i;
        ids.push_back(scope->id);
        ASSERT_TRUE(m_cgroups.remove(m_cgroups.path(scope->path))) << i;
    }
    ::close(sink);

    const std::vector<WireRecord> records = figuresOf(LoginUid);
    for (const std::uint64_t id : ids) {
        const std::optional<WireRecord> record = recordOf(records, id, m_ifindex, Direction::Sent);
        ASSERT_TRUE(record.has_value()) << id;
        EXPECT_EQ(record->bytes, size + Udp4Headers);
        EXPECT_EQ(record->packets, 1u);
    }
}

TEST_F(ContadorTest, GivesEachCallerOnlyItsOwnLoginsCgroups)
{
    const std::unique_ptr<Cgroup> mine = makeCgroup(LoginUid, QStringLiteral("mine"));
    const std::unique_ptr<Cgroup> theirs = makeCgroup(OtherUid, QStringLiteral("theirs"));
    const Endpoint to = endpoint(m_net.addressB, 7004);
    const int sink = boundIn(m_net.nsB, to, SOCK_DGRAM);
    ASSERT_GE(sink, 0);
    for (const Cgroup* cgroup : {mine.get(), theirs.get()}) {
        EXPECT_TRUE(inChild(cgroup->procs, m_nsA, [&] { return sendDatagrams(to, 5, 300, false); }));
    }
    ::close(sink);

    const struct {
        uid_t caller;
        std::uint64_t own;
        std::uint64_t refused;
    } cases[] = {{LoginUid, mine->id, theirs->id}, {OtherUid, theirs->id, mine->id}};
    for (const auto& c : cases) {
        const std::set<std::uint64_t> cgroups = cgroupsOf(figuresOf(c.caller));
        EXPECT_TRUE(cgroups.contains(c.own)) << c.caller;
        EXPECT_FALSE(cgroups.contains(c.refused)) << c.caller;
    }
    // A user with no login is given nothing at all.
    EXPECT_TRUE(figuresOf(OtherUid + 1).empty());
}

} // namespace
} // namespace tarnivelo::contador
