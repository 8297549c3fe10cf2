#include "sources/TcpUsage.h"
#include "TcpLab.h"
#include "support/NetworkNamespace.h"
#include "support/TestCgroup.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace tarnivelo::sources;
using namespace tarnivelo::sourcestest;
using tarnivelo::testsupport::NamespacePair;
using tarnivelo::testsupport::TestCgroup;

namespace tarnivelo::sources {
void PrintTo(const TcpBytes& bytes, std::ostream* out)
{
    *out << "{download " << bytes.download << ", upload " << bytes.upload << "}";
}
} // namespace tarnivelo::sources

namespace {

// tcpi_bytes_acked counts the SYN and the FIN as a byte of sequence space each, on top of the payload the far end
// acknowledged; tcpi_bytes_received counts the far end's FIN on top of the payload received. The handshake and
// the closing are thus a byte or two of a connection's figures, and the payload all the rest, exactly.
constexpr quint64 Syn = 1;
constexpr quint64 Fin = 1;

enum class Path { Ipv4, Ipv6, Loopback };

struct TransferCase {
    const char* name;
    Path path;
    // The link's addresses hold the client's own address.
    bool linkHoldsClient;
    // The reader runs as nobody.
    bool unprivileged;
    // The client's bytes are expected in the figures.
    bool counts;
};

class TcpUsageTransfer : public ::testing::TestWithParam<TransferCase> {
protected:
    void SetUp() override
    {
        const QString unavailable = tarnivelo::testsupport::namespaceTestsUnavailable();
        if (!unavailable.isEmpty()) {
            GTEST_SKIP() << unavailable.toStdString();
        }
        const QString failure = m_pair.Make(QStringLiteral("tu"), QStringLiteral("10.214"));
        if (!m_pair.available()) {
            GTEST_SKIP() << failure.toStdString();
        }
        ASSERT_EQ(failure, QString());
        // Unique-local addresses of the test's own on the veth, without duplicate detection's wait.
        const QString prefix = QStringLiteral("fd54:%1:%2::")
                                   .arg(QRandomGenerator::global()->bounded(0x10000u), 0, 16)
                                   .arg(::getpid() % 0x10000, 0, 16);
        m_ipv6A = prefix + QStringLiteral("1");
        m_ipv6B = prefix + QStringLiteral("2");
        ASSERT_EQ(NamespacePair::ip({"-n", m_pair.nsA, "address", "add", m_ipv6A + "/64", "dev", m_pair.veth, "nodad"}),
                  QString());
        ASSERT_EQ(NamespacePair::ip({"-n", m_pair.nsB, "address", "add", m_ipv6B + "/64", "dev", m_pair.peer, "nodad"}),
                  QString());
        ASSERT_EQ(m_cgroup.failure(), QString());
        m_namespaceA = openNamespace(m_pair.nsA);
        ASSERT_GE(m_namespaceA, 0);
    }
    void TearDown() override
    {
        if (m_namespaceA >= 0) {
            ::close(m_namespaceA);
        }
    }

    static quint32 ipv4(const QString& text)
    {
        in_addr address{};
        ::inet_pton(AF_INET, text.toLatin1().constData(), &address);
        return ntohl(address.s_addr);
    }
    static Address6 ipv6(const QString& text)
    {
        in6_addr address{};
        ::inet_pton(AF_INET6, text.toLatin1().constData(), &address);
        return Address6::FromBytes(address.s6_addr);
    }

    // Reads until the figures summed over the reads are `expected`, or a few seconds have gone: a destroy notice
    // comes from a kernel work queue, a moment after the socket has gone. Expecting nothing, reads for a whole
    // second, by when any notice has come.
    CgroupBytes readUntil(UsageReader& reader, const CgroupBytes& expected)
    {
        CgroupBytes sum;
        tarnivelo::testsupport::waitFor(
            [&] {
                const std::optional<TcpUsageRead> read = reader.Read();
                EXPECT_TRUE(read && read->complete);
                if (read) {
                    for (const auto& [cgroup, bytes] : read->bytes) {
                        sum[cgroup].download += bytes.download;
                        sum[cgroup].upload += bytes.upload;
                    }
                }
                return !read || (!expected.empty() && sum == expected);
            },
            std::chrono::seconds(expected.empty() ? 1 : 5));
        return sum;
    }

    NamespacePair m_pair;
    QString m_ipv6A, m_ipv6B;
    TestCgroup m_cgroup;
    int m_namespaceA = -1;
};

TEST_P(TcpUsageTransfer, BytesPerCgroup)
{
    const TransferCase& c = GetParam();

    // The server: across the veth in the other namespace, or on the client's own loopback.
    EchoServer server;
    const QString serverAddress = c.path == Path::Ipv4   ? m_pair.addressB
                                  : c.path == Path::Ipv6 ? m_ipv6B
                                                         : QStringLiteral("127.0.0.1");
    const QString serverNamespace = c.path == Path::Loopback ? m_pair.nsA : m_pair.nsB;
    ASSERT_TRUE(tarnivelo::testsupport::inNamespace(serverNamespace, [&] { return server.Listen(serverAddress); }));

    // The link: the client's veth addresses (loopback's too, which still must not count), or another link's.
    AdapterAddresses link;
    if (c.linkHoldsClient) {
        link.ipv4 = {ipv4(m_pair.addressA), ipv4(QStringLiteral("127.0.0.1"))};
        link.ipv6 = {ipv6(m_ipv6A), ipv6(QStringLiteral("::1"))};
    } else {
        link.ipv4 = {ipv4(QStringLiteral("192.0.2.7"))};
        link.ipv6 = {ipv6(QStringLiteral("2001:db8::7"))};
    }
    UsageReader reader;
    ASSERT_TRUE(reader.Start(m_namespaceA, c.unprivileged, link));
    const std::optional<TcpUsageRead> baseline = reader.Read();
    ASSERT_TRUE(baseline);
    EXPECT_TRUE(baseline->complete);
    EXPECT_TRUE(baseline->notified) << "the kernel refused the destroy notices";
    EXPECT_EQ(baseline->bytes, CgroupBytes{});

    EchoClient client;
    ASSERT_TRUE(client.Start(m_cgroup.procs, m_namespaceA, SocketAddress::Of(serverAddress, server.port)));
    ASSERT_TRUE(client.Connect());
    const quint64 id = m_cgroup.id;
    const auto expected = [&](quint64 cgroup, quint64 download, quint64 upload) {
        return c.counts ? CgroupBytes{{cgroup, {download, upload}}} : CgroupBytes{};
    };

    // A long transfer, read after each of its steps: each read holds that step's bytes, and the first read the
    // SYN too.
    const quint64 steps[] = {1'000'000, 65'536, 2'000'000};
    for (const quint64 step : steps) {
        ASSERT_TRUE(client.Echo(step));
        const std::optional<TcpUsageRead> read = reader.Read();
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->complete);
        EXPECT_TRUE(read->cgroupIds);
        EXPECT_EQ(read->bytes, expected(id, step, step + (step == steps[0] ? Syn : 0))) << step;
    }

    // Its close, and a connection opened and closed before the next read: the first's last bytes (the FINs) under
    // the cgroup it was seen in, the second's whole life from its destroy notice, which names no cgroup.
    ASSERT_TRUE(client.Close());
    const quint64 brief = 300'000;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Echo(brief));
    ASSERT_TRUE(client.Close());
    CgroupBytes closing = expected(id, Fin, Fin);
    if (c.counts) {
        closing[TcpUsage::UnknownCgroup] = {brief + Fin, Syn + brief + Fin};
    }
    EXPECT_EQ(readUntil(reader, closing), closing);
}

const TransferCase TransferCases[] = {
    {"Ipv4OnTheLink", Path::Ipv4, true, false, true},
    {"Ipv6OnTheLink", Path::Ipv6, true, false, true},
    {"ReaderAsNobody", Path::Ipv4, true, true, true},
    {"Ipv6ReaderAsNobody", Path::Ipv6, true, true, true},
    {"LoopbackNeverCounts", Path::Loopback, true, false, false},
    {"AddressOfAnotherLink", Path::Ipv4, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Sockets, TcpUsageTransfer, ::testing::ValuesIn(TransferCases),
                         [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

// The counting on its own, for what the kernel does not do on demand: a notice that comes a read after the dump
// that missed its socket, a dump that failed.
TcpSocket socketOf(quint64 cookie, quint32 localIpv4, quint64 received, quint64 acked, std::optional<quint64> cgroup)
{
    TcpSocket socket;
    socket.cookie = cookie;
    socket.family = AF_INET;
    socket.local.ipv4 = localIpv4;
    socket.local.port = 40000;
    socket.remote.ipv4 = 0xC0000201; // 192.0.2.1
    socket.remote.port = 443;
    socket.cgroup = cgroup;
    socket.hasInfo = true;
    socket.bytesReceived = received;
    socket.bytesAcked = acked;
    return socket;
}

TEST(TcpUsageAccount, BaselineThenDeltasThenLastFigures)
{
    const quint32 own = 0x0A000002; // 10.0.0.2
    AdapterAddresses link;
    link.ipv4 = {own};
    TcpUsage usage;
    // Open before the reader: its 5,000 and 7,000 bytes are the baseline; a notice of a socket unseen then may be
    // of one older than the reader, and counts nothing either.
    EXPECT_EQ(usage.Account(TcpSocketList{socketOf(1, own, 5'000, 7'000, 40)},
                            {socketOf(9, own, 100, 100, std::nullopt)}, link),
              CgroupBytes{});
    EXPECT_EQ(usage.Account(TcpSocketList{socketOf(1, own, 6'500, 7'200, 40), socketOf(2, own, 300, 1, 41)}, {}, link),
              (CgroupBytes{{40, {1'500, 200}}, {41, {300, 1}}}));
    // Both gone from the next dump; only the first one's notice has come yet. The second's comes a read later and
    // is still counted under its cgroup, from its last figures.
    EXPECT_EQ(usage.Account(TcpSocketList{}, {socketOf(1, own, 6'600, 7'201, std::nullopt)}, link),
              (CgroupBytes{{40, {100, 1}}}));
    EXPECT_EQ(usage.Account(TcpSocketList{}, {socketOf(2, own, 301, 2, std::nullopt)}, link),
              (CgroupBytes{{41, {1, 1}}}));
    // A failed dump: the notices still count, and a connection born and gone between reads is under no cgroup.
    EXPECT_EQ(usage.Account(std::nullopt, {socketOf(3, own, 10, 20, std::nullopt)}, link),
              (CgroupBytes{{TcpUsage::UnknownCgroup, {10, 20}}}));
}

} // namespace
