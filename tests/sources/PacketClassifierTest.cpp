#include "sources/PacketClassifier.h"

#include "CaptureFrames.h"
#include "sources/Pcap.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace tarnivelo::sources {
namespace {

using namespace capturetest;

constexpr quint32 kAdapter = Ip(192, 0, 2, 10);
constexpr quint32 kNational = Ip(198, 51, 100, 7);
constexpr quint32 kNationalAndLocal = Ip(10, 1, 0, 5); // listed in both files: local
constexpr quint32 kInternational = Ip(203, 0, 113, 5);
constexpr quint32 kLocal = Ip(192, 168, 1, 20);
constexpr quint32 kOtherHost = Ip(192, 0, 2, 11);
constexpr std::uint16_t kIpv4Type = 0x0800;

struct Counts {
    quint64 downnac = 0;
    quint64 downint = 0;
    quint64 upnac = 0;
    quint64 upint = 0;
    bool operator==(const Counts&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Counts& c)
    {
        return out << "{downnac " << c.downnac << ", downint " << c.downint << ", upnac " << c.upnac << ", upint "
                   << c.upint << "}";
    }
};

Counts Read(const CaptureCounters& counters)
{
    return {counters.downnac.load(), counters.downint.load(), counters.upnac.load(), counters.upint.load()};
}

class PacketClassifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library = Pcap::Load(Pcap::DefaultLibraryNames());
        if (!m_library) {
            GTEST_SKIP() << "libpcap (libpcap.so.1 or libpcap.so.0.8) is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
        m_national = {{Ip(198, 51, 100, 0), Ip(198, 51, 100, 255)}, {Ip(10, 1, 0, 0), Ip(10, 1, 255, 255)}};
        m_local = {{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, {Ip(192, 168, 0, 0), Ip(192, 168, 255, 255)}};
        CompactRanges(m_national);
        CompactRanges(m_local);
    }

    // Writes frames to a savefile of linkType and classifies it through the capture library.
    Counts Replay(std::uint32_t linkType, const std::vector<Bytes>& frames, quint32 adapter = kAdapter)
    {
        const QString path = m_dir.filePath(QStringLiteral("frames%1.pcap").arg(++m_files));
        SavefileWriter writer(path, linkType);
        for (const Bytes& frame : frames) {
            writer.Add(frame);
        }
        EXPECT_TRUE(writer.Close());
        CaptureCounters counters;
        PacketClassifier classifier(m_national, m_local, counters);
        classifier.SetAdapterAddress(adapter);
        QString error;
        EXPECT_TRUE(ClassifySavefile(*m_library, path, classifier, &error)) << error.toStdString();
        return Read(counters);
    }

    std::shared_ptr<const Pcap> m_library;
    QTemporaryDir m_dir;
    tranges m_national;
    tranges m_local;
    int m_files = 0;
};

TEST_F(PacketClassifierTest, EthernetCountsByDirectionAndRemoteAddress)
{
    const struct {
        const char* what;
        Bytes frame;
        Counts expected;
    } cases[] = {
        {"received from a national address", Ethernet(Ipv4(kNational, kAdapter, 1500, 40)), {1500, 0, 0, 0}},
        {"received from abroad", Ethernet(Ipv4(kInternational, kAdapter, 576, 40)), {0, 576, 0, 0}},
        {"sent to a national address", Ethernet(Ipv4(kAdapter, kNational, 60)), {0, 0, 60, 0}},
        {"sent abroad", Ethernet(Ipv4(kAdapter, kInternational, 1400)), {0, 0, 0, 1400}},
        {"received from a local address", Ethernet(Ipv4(kLocal, kAdapter, 1000)), {}},
        {"sent to a local address", Ethernet(Ipv4(kAdapter, kLocal, 1000)), {}},
        {"an address in both files is local", Ethernet(Ipv4(kNationalAndLocal, kAdapter, 1000)), {}},
        {"sent to an address in both files", Ethernet(Ipv4(kAdapter, kNationalAndLocal, 1000)), {}},
        {"between other hosts", Ethernet(Ipv4(kInternational, kOtherHost, 1000)), {}},
        {"broadcast of another host", Ethernet(Ipv4(kOtherHost, Ip(255, 255, 255, 255), 328)), {}},
        {"subnet broadcast of a national host", Ethernet(Ipv4(kNational, Ip(198, 51, 100, 255), 328)), {}},
        {"to itself: sent and received", Ethernet(Ipv4(kAdapter, kAdapter, 84)), {0, 84, 0, 84}},
        {"IPv6", Ethernet(Ipv6(), 0x86DD), {}},
        {"ARP", Ethernet(Bytes(28, 0), 0x0806), {}},
        // What is counted is the IP packet's own length: not the padding of a short frame, nor what the
        // snapshot length cut off.
        {"a padded minimum frame", Ethernet(Ipv4(kInternational, kAdapter, 28, 26)), {0, 28, 0, 0}},
        {"802.1Q tagged", Ethernet(Ipv4(kNational, kAdapter, 700), kIpv4Type, {0x8100}), {700, 0, 0, 0}},
        {"802.1ad and 802.1Q tags",
         Ethernet(Ipv4(kAdapter, kInternational, 700), kIpv4Type, {0x88A8, 0x8100}),
         {0, 0, 0, 700}},
        {"old QinQ tag", Ethernet(Ipv4(kAdapter, kNational, 700), kIpv4Type, {0x9100, 0x8100}), {0, 0, 700, 0}},
        {"tagged IPv6", Ethernet(Ipv6(), 0x86DD, {0x8100}), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replay(kLinkEthernet, {c.frame}), c.expected) << c.what;
    }
}

TEST_F(PacketClassifierTest, CountsAddUpOverAFile)
{
    const std::vector<Bytes> frames{
        Ethernet(Ipv4(kNational, kAdapter, 1000)),
        Ethernet(Ipv4(kAdapter, kNational, 100)),
        Ethernet(Ipv4(kInternational, kAdapter, 1500)),
        Ethernet(Ipv4(kInternational, kAdapter, 1500)),
        Ethernet(Ipv4(kAdapter, kInternational, 52)),
        Ethernet(Ipv4(kLocal, kAdapter, 9000)),
        Ethernet(Ipv6(), 0x86DD),
        Ethernet(Ipv4(kOtherHost, kNational, 700)),
    };
    EXPECT_EQ(Replay(kLinkEthernet, frames), (Counts{1000, 3000, 100, 52}));
}

TEST_F(PacketClassifierTest, EveryPacketOfALongFileIsCountedOnce)
{
    // Thousands of packets, so that those counted together and those sent to itself fall anywhere among them.
    const std::vector<Bytes> pattern{
        Ethernet(Ipv4(kNational, kAdapter, 1000)),      Ethernet(Ipv4(kAdapter, kNational, 100)),
        Ethernet(Ipv4(kInternational, kAdapter, 1500)), Ethernet(Ipv4(kAdapter, kInternational, 52)),
        Ethernet(Ipv4(kAdapter, kAdapter, 84)),         Ethernet(Ipv4(kLocal, kAdapter, 9000)),
        Ethernet(Ipv4(kOtherHost, kNational, 700)),
    };
    constexpr quint64 kRounds = 3001;
    std::vector<Bytes> frames;
    for (quint64 i = 0; i < kRounds; ++i) {
        frames.insert(frames.end(), pattern.begin(), pattern.end());
    }
    EXPECT_EQ(Replay(kLinkEthernet, frames),
              (Counts{1000 * kRounds, (1500 + 84) * kRounds, 100 * kRounds, (52 + 84) * kRounds}));
}

TEST_F(PacketClassifierTest, ReadsTheLinkTypesOfLinuxConnections)
{
    const Bytes received = Ipv4(kNational, kAdapter, 1200, 12);
    const Bytes sent = Ipv4(kAdapter, kInternational, 300);
    const Counts both{1200, 0, 0, 300};
    const struct {
        const char* what;
        std::uint32_t linkType;
        std::vector<Bytes> frames;
        Counts expected;
    } cases[] = {
        {"cooked v1 (PPP, any)", kLinkLinuxSll, {Cooked(received, kIpv4Type, 0), Cooked(sent, kIpv4Type, 4)}, both},
        {"cooked v1 with a VLAN tag",
         kLinkLinuxSll,
         {Cooked(Bytes{0, 100, 0x08, 0} + received, 0x8100)},
         {1200, 0, 0, 0}},
        {"cooked v1, not IPv4", kLinkLinuxSll, {Cooked(Ipv6(), 0x86DD), Cooked(Bytes(28, 0), 0x0806)}, {}},
        {"cooked v2", kLinkLinuxSll2, {Cooked2(received), Cooked2(sent)}, both},
        {"cooked v2, not IPv4", kLinkLinuxSll2, {Cooked2(Ipv6(), 0x86DD)}, {}},
        {"raw IP (tun, WireGuard)", kLinkRaw, {received, sent}, both},
        {"raw IPv4", kLinkIpv4, {received, sent}, both},
        {"raw IP, IPv6", kLinkRaw, {Ipv6()}, {}},
        {"BSD loopback, little-endian family",
         kLinkNull,
         {Loopback(received, 2, false), Loopback(sent, 2, false)},
         both},
        {"BSD loopback, big-endian family", kLinkNull, {Loopback(received, 2, true), Loopback(sent, 2, true)}, both},
        {"BSD loopback, IPv6", kLinkNull, {Loopback(Ipv6(), 24, false), Loopback(Ipv6(), 30, false)}, {}},
        {"OpenBSD loopback", kLinkLoop, {Loopback(received, 2, true), Loopback(sent, 2, true)}, both},
        {"OpenBSD loopback, little-endian family is not it", kLinkLoop, {Loopback(received, 2, false)}, {}},
        {"a link type that is not read (802.11)", 105, {Ethernet(received)}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replay(c.linkType, c.frames), c.expected) << c.what;
    }
}

TEST_F(PacketClassifierTest, NothingIsCountedWithoutAnAdapterAddress)
{
    // DHCP: the adapter has no address yet and sends from 0.0.0.0.
    const std::vector<Bytes> frames{Ethernet(Ipv4(0, Ip(255, 255, 255, 255), 328)),
                                    Ethernet(Ipv4(kInternational, 0, 328)), Ethernet(Ipv4(0, 0, 328))};
    EXPECT_EQ(Replay(kLinkEthernet, frames, 0), Counts{});
}

TEST_F(PacketClassifierTest, FramesShortOfTheHeadersAreIgnored)
{
    // Every frame is cut one byte at a time and handed over in a buffer of exactly its captured length, so that
    // a read past the end shows under the address sanitizer.
    const Bytes ip = Ipv4(kAdapter, kInternational, 1000);
    const struct {
        const char* what;
        int linkType;
        Bytes frame;
    } cases[] = {
        {"Ethernet", 1, Ethernet(ip)},
        {"Ethernet, two tags", 1, Ethernet(ip, kIpv4Type, {0x88A8, 0x8100})},
        {"cooked v1", 113, Cooked(ip)},
        {"cooked v1, tagged", 113, Cooked(Bytes{0, 100, 0x08, 0} + ip, 0x8100)},
        {"cooked v2", 276, Cooked2(ip)},
        {"raw IP", 12, ip},
        {"BSD loopback", 0, Loopback(ip, 2, false)},
        {"OpenBSD loopback", 108, Loopback(ip, 2, true)},
    };
    const tranges none;
    for (const auto& c : cases) {
        CaptureCounters counters;
        PacketClassifier classifier(none, none, counters);
        classifier.SetLinkType(c.linkType);
        classifier.SetAdapterAddress(kAdapter);
        for (std::size_t length = 0; length < c.frame.size(); ++length) {
            const auto copy = std::make_unique<std::uint8_t[]>(length + 1);
            std::copy(c.frame.begin(), c.frame.begin() + std::ptrdiff_t(length), copy.get());
            classifier.Classify(length == 0 ? nullptr : copy.get(), std::uint32_t(length));
            ASSERT_EQ(Read(counters), Counts{}) << c.what << ", " << length << " bytes";
        }
        const auto whole = std::make_unique<std::uint8_t[]>(c.frame.size());
        std::copy(c.frame.begin(), c.frame.end(), whole.get());
        classifier.Classify(whole.get(), std::uint32_t(c.frame.size()));
        EXPECT_EQ(Read(counters), (Counts{0, 0, 0, 1000})) << c.what;
    }
}

TEST_F(PacketClassifierTest, SavefileThatCannotBeReadIsReported)
{
    CaptureCounters counters;
    PacketClassifier classifier(m_national, m_local, counters);
    QString error;
    EXPECT_FALSE(ClassifySavefile(*m_library, m_dir.filePath(QStringLiteral("missing.pcap")), classifier, &error));
    EXPECT_FALSE(error.isEmpty());

    const QString garbage = m_dir.filePath(QStringLiteral("garbage.pcap"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, 'x'));
    file.close();
    error.clear();
    EXPECT_FALSE(ClassifySavefile(*m_library, garbage, classifier, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PacketClassifier, KnowsWhichLinkTypesItReads)
{
    for (const int linkType : {0, 1, 12, 101, 108, 113, 228, 276}) {
        EXPECT_TRUE(PacketClassifier::CanRead(linkType)) << linkType;
    }
    for (const int linkType : {-1, 9, 105, 127, 147}) {
        EXPECT_FALSE(PacketClassifier::CanRead(linkType)) << linkType;
    }
}

} // namespace
} // namespace tarnivelo::sources
