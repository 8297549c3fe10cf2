#include "sources/TcpSockets.h"
#include "TcpLab.h"
#include "sources/NetlinkSocket.h"
#include "support/TestCgroup.h"

#include <QFile>

#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <sys/stat.h>

using namespace tarnivelo::sources;
using namespace tarnivelo::sourcestest;

namespace {

// This process's cgroup v2 id: the inode number of its folder under the cgroup v2 mount.
quint64 ownCgroup()
{
    QFile file(QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("0::")) {
            const QByteArray path = tarnivelo::testsupport::cgroup2Mount().toLocal8Bit() + line.mid(3);
            struct stat status {};
            return ::stat(path.constData(), &status) == 0 ? status.st_ino : 0;
        }
    }
    return 0;
}

quint64 cookieOf(int fd)
{
    quint64 cookie = 0;
    socklen_t length = sizeof(cookie);
    return ::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &length) == 0 ? cookie : 0;
}

quint16 portOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                              : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

struct DumpCase {
    const char* name;
    int family;            // of the sockets
    const char* listenAt;  // the server's address
    const char* connectTo; // the address the client connects to
    bool ipv6Endpoints;    // the endpoints as the reader gives them
    bool perFamily;        // asked with the newer per-family requests
};

class TcpSocketsDump : public ::testing::TestWithParam<DumpCase> {};

// A connection on this machine's loopback, which needs no privilege: the dump describes its client end as the
// client itself knows it.
TEST_P(TcpSocketsDump, DescribesASocket)
{
    const DumpCase& c = GetParam();
    const int listener = ::socket(c.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const SocketAddress at = SocketAddress::Of(QLatin1String(c.listenAt), 0);
    ASSERT_EQ(::bind(listener, at.get(), at.length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const quint16 serverPort = portOf(listener);
    const int client = ::socket(c.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const SocketAddress to = SocketAddress::Of(QLatin1String(c.connectTo), serverPort);
    ASSERT_EQ(::connect(client, to.get(), to.length), 0);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    // 1,000 bytes up, 300 down, each read in full by the other end, whose reply acknowledges them.
    std::vector<char> bytes(1000, 'u');
    ASSERT_TRUE(writeAll(client, bytes.data(), 1000));
    ASSERT_TRUE(readAll(server, bytes.data(), 1000));
    ASSERT_TRUE(writeAll(server, bytes.data(), 300));
    ASSERT_TRUE(readAll(client, bytes.data(), 300));

    // Asked directly, so that a refused request fails here rather than being replaced by the other.
    TcpSocketList sockets;
    NetlinkSocket diag(NETLINK_SOCK_DIAG);
    if (c.perFamily) {
        for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
            const size_t before = sockets.size();
            ASSERT_TRUE(diag.Run(
                [family](quint32 sequence) { return TcpDumpRequest(sequence, family); },
                [&sockets](QByteArrayView datagram) { return ParseTcpSockets(datagram, sockets, SOCK_DIAG_BY_FAMILY); },
                [&sockets, before] { sockets.resize(before); }));
        }
    } else {
        ASSERT_TRUE(diag.Run(
            [](quint32 sequence) { return TcpDumpRequest(sequence); },
            [&sockets](QByteArrayView datagram) { return ParseTcpSockets(datagram, sockets, TCPDIAG_GETSOCK); },
            [&sockets] { sockets.clear(); }));
    }

    const quint64 cookie = cookieOf(client);
    const auto found =
        std::find_if(sockets.begin(), sockets.end(), [cookie](const TcpSocket& s) { return s.cookie == cookie; });
    ASSERT_NE(found, sockets.end());
    const TcpSocket& socket = *found;
    EXPECT_EQ(socket.family, c.family);
    EXPECT_EQ(socket.local.isIpv6, c.ipv6Endpoints);
    EXPECT_EQ(socket.remote.isIpv6, c.ipv6Endpoints);
    EXPECT_TRUE(socket.local.IsLoopback());
    EXPECT_TRUE(socket.remote.IsLoopback());
    EXPECT_EQ(socket.local.port, portOf(client));
    EXPECT_EQ(socket.remote.port, serverPort);
    EXPECT_EQ(socket.uid, ::geteuid());
    EXPECT_EQ(socket.state, 1); // TCP_ESTABLISHED
    EXPECT_EQ(socket.cgroup, std::optional(ownCgroup()));
    EXPECT_TRUE(socket.hasInfo);
    EXPECT_EQ(socket.bytesAcked, 1 + 1000u); // the SYN, then the payload
    EXPECT_EQ(socket.bytesReceived, 300u);
    // The server's end too, which the dump gives as any other.
    const quint64 serverCookie = cookieOf(server);
    EXPECT_EQ(std::count_if(sockets.begin(), sockets.end(),
                            [serverCookie](const TcpSocket& s) { return s.cookie == serverCookie; }),
              1);
    for (const int fd : {client, server, listener}) {
        ::close(fd);
    }
}

const DumpCase DumpCases[] = {
    {"Ipv4", AF_INET, "127.0.0.1", "127.0.0.1", false, false},
    {"Ipv6", AF_INET6, "::1", "::1", true, false},
    {"Ipv6SocketTalkingIpv4", AF_INET6, "::", "::ffff:127.0.0.1", false, false},
    {"Ipv4PerFamily", AF_INET, "127.0.0.1", "127.0.0.1", false, true},
    {"Ipv6PerFamily", AF_INET6, "::1", "::1", true, true},
};

INSTANTIATE_TEST_SUITE_P(Loopback, TcpSocketsDump, ::testing::ValuesIn(DumpCases),
                         [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

} // namespace
