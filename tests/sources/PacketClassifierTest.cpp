/*
 * Checks which counter a PacketClassifier adds a packet's length to: down or up, national or
 * international, with local traffic and that of other hosts left out. Most tests go through
 * Replay, which writes handmade frames to a savefile, reads them back through libpcap with
 * ClassifySavefile and returns the counters as a Counts to compare with the expected one. SetUp
 * has to load libpcap and fill the address ranges first, and the fixture's tests are skipped where
 * the library is not installed. The test of cut frames calls Classify directly instead, because
 * there the buffer handed over matters. The last test stands outside the fixture and so runs
 * without libpcap too.
 */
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
constexpr std::uint16_t kIpv6Type = 0x86DD;

// The adapter's IPv6 addresses: a global one, a temporary one and its link-local one. They lie in no range.
const Address6 kAdapter6 = V6("2001:db8:a::10");
const Address6 kTemporary6 = V6("2001:db8:a::5eed:1");
const Address6 kLinkLocal6 = V6("fe80::a");
const Address6 kNational6 = V6("2001:db8:100::7");
const Address6 kInternational6 = V6("2001:db8:ff::5");
const Address6 kLocal6 = V6("fd00::20");
const Address6 kOtherHost6 = V6("2001:db8:a::11");

// The adapter that Replay assumes unless a test passes another. Having several IPv6 addresses at
// once lets the cases check that traffic of the temporary one counts as well as that of the global
// one.
AdapterAddresses DualStack()
{
    return {{kAdapter}, {kAdapter6, kTemporary6, kLinkLocal6}, true};
}

// Two bytes of a hop-by-hop or destination options header that lead on to nextHeader, padded to eight bytes.
Bytes OptionsHeader(std::uint8_t nextHeader)
{
    // The second byte is the header's length in units of eight bytes beyond the first eight, so 0
    // means eight in all. The rest is one PadN option: type 1, length 4 and four zero bytes, which
    // with the two leading bytes makes 8.
    return {nextHeader, 0, 1, 4, 0, 0, 0, 0};
}

// A plain copy of the counters that can be compared and printed. The fields default to 0, so an
// expected value of {} in a case table means that nothing may be counted, and the order in braces
// is down national, down international, up national, up international.
struct Counts {
    quint64 downnac = 0;
    quint64 downint = 0;
    quint64 upnac = 0;
    quint64 upint = 0;
    // Comparing the four fields together also catches bytes that were added to a second counter by
    // mistake, not just a wrong value in the expected one.
    bool operator==(const Counts&) const = default;
    // GoogleTest prints a failed comparison with this operator, so a mismatch names the counters
    // instead of dumping raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Counts& c)
    {
        return out << "{downnac " << c.downnac << ", downint " << c.downint << ", upnac " << c.upnac << ", upint "
                   << c.upint << "}";
    }
};

// The counters are loaded one after the other, so the values belong together only when nothing is
// counting meanwhile. The tests call this after the classifying call has returned.
Counts Read(const CaptureCounters& counters)
{
    return {counters.downnac.load(), counters.downint.load(), counters.upnac.load(), counters.upint.load()};
}

// GoogleTest builds a new fixture for each test, so ranges, directory and file numbering start
// afresh and no test depends on the order of the others.
class PacketClassifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the library the skip leaves SetUp here, with the ranges still empty. The test
        // body is then not run, which is why the tests may dereference m_library unchecked.
        m_library = Pcap::Load(Pcap::DefaultLibraryNames());
        if (!m_library) {
            GTEST_SKIP() << "libpcap (libpcap.so.1 or libpcap.so.0.8) is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
        // The national files also list link-local and multicast blocks, which stay local all the same.
        m_national = {{Ip(198, 51, 100, 0), Ip(198, 51, 100, 255)},
                      {Ip(10, 1, 0, 0), Ip(10, 1, 255, 255)},
                      {Ip(169, 254, 0, 0), Ip(169, 254, 255, 255)},
                      {Ip(224, 0, 0, 0), Ip(224, 255, 255, 255)}};
        m_local = {{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, {Ip(192, 168, 0, 0), Ip(192, 168, 255, 255)}};
        // The first block starts right above the network of kInternational6: its third group runs
        // from 0100 to 01ff, and that address has 00ff there. A lookup that is off at the lower
        // bound would tend to show in the cases that expect it to be abroad.
        m_national6 = {{V6("2001:db8:100::"), V6("2001:db8:1ff:ffff:ffff:ffff:ffff:ffff")},
                       {V6("fe80::"), V6("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
                       {V6("ff00::"), V6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")}};
        // Covers fd00 to fdff and leaves fc00 out on purpose of the cases: fc00::1 is unique-local
        // too, but being in no list it is expected to count as abroad.
        m_local6 = {{V6("fd00::"), V6("fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")}};
        // The national IPv4 list is written out of address order, so both IPv4 lists pass through
        // here before a classifier gets them. The IPv6 lists are ascending and free of overlaps as
        // written and go in unchanged; keep them so when adding blocks.
        CompactRanges(m_national);
        CompactRanges(m_local);
    }

    // Writes frames to a savefile of linkType and classifies it through the capture library. wireLengths, where
    // given, are the frames' lengths on the link.
    Counts Replay(std::uint32_t linkType, const std::vector<Bytes>& frames,
                  const AdapterAddresses& adapter = DualStack(), const std::vector<std::uint32_t>& wireLengths = {})
    {
        // The number goes up before use, giving frames1.pcap, frames2.pcap and so on, so that
        // several replays in one test do not write over each other's file.
        const QString path = m_dir.filePath(QStringLiteral("frames%1.pcap").arg(++m_files));
        SavefileWriter writer(path, linkType);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Frames beyond the end of wireLengths get 0, meaning that no separate length is
            // given, so a test can pass lengths for the leading frames alone.
            writer.Add(frames[i], i < wireLengths.size() ? wireLengths[i] : 0);
        }
        // The file must be closed before it is read back below, or buffered frames could be
        // missing from it. EXPECT is used here because GoogleTest's ASSERT macros return without a
        // value and do not compile in a function that returns Counts.
        EXPECT_TRUE(writer.Close());
        // Declared before the classifier that counts into it, and so destroyed after it. Being
        // local, it also starts every replay from zero.
        CaptureCounters counters;
        PacketClassifier classifier(m_national, m_local, counters);
        // The constructor takes the IPv4 lists alone; this call hands over the lists of both
        // families. Without it the national and local IPv6 addresses would be in no range.
        classifier.SetRanges(m_national, m_local, m_national6, m_local6);
        // No link type is set here, because the savefile carries it. Tests that call Classify
        // themselves have to set it first.
        classifier.SetAdapterAddresses(adapter);
        QString error;
        EXPECT_TRUE(ClassifySavefile(*m_library, path, classifier, &error)) << error.toStdString();
        return Read(counters);
    }

    std::shared_ptr<const Pcap> m_library;
    QTemporaryDir m_dir;
    tranges m_national;
    tranges m_local;
    tranges6 m_national6;
    tranges6 m_local6;
    int m_files = 0;
};

// The third argument of Ipv4 is the packet's length and the value expected in a counter: 1500 from
// kNational to kAdapter gives downnac 1500. A packet from the adapter to itself counts in both
// directions, and as international, since kAdapter lies in no range: 84 in downint and 84 in
// upint.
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
        {"link-local, though the national file lists it", Ethernet(Ipv4(Ip(169, 254, 3, 4), kAdapter, 300)), {}},
        {"multicast, though the national file lists it", Ethernet(Ipv4(kAdapter, Ip(224, 0, 0, 251), 300)), {}},
        {"multicast outside the national file", Ethernet(Ipv4(kAdapter, Ip(239, 255, 255, 250), 300)), {}},
        {"IPv6 of other hosts", Ethernet(Ipv6(), kIpv6Type), {}},
        {"ARP", Ethernet(Bytes(28, 0), 0x0806), {}},
        // What is counted is the IP packet's own length: not the padding of a short frame, nor what the
        // snapshot length cut off.
        {"a padded minimum frame", Ethernet(Ipv4(kInternational, kAdapter, 28, 26)), {0, 28, 0, 0}},
        {"802.1Q tagged", Ethernet(Ipv4(kNational, kAdapter, 700), kIpv4Type, {0x8100}), {700, 0, 0, 0}},
        {"802.1ad and 802.1Q tags",
         Ethernet(Ipv4(kAdapter, kInternational, 700), kIpv4Type, {0x88A8, 0x8100}),
         {0, 0, 0, 700}},
        {"old QinQ tag", Ethernet(Ipv4(kAdapter, kNational, 700), kIpv4Type, {0x9100, 0x8100}), {0, 0, 700, 0}},
    };
    // Each case gets a file and counters of its own, so a byte too many in one cannot make up for
    // a byte missing in another.
    for (const auto& c : cases) {
        EXPECT_EQ(Replay(kLinkEthernet, {c.frame}), c.expected) << c.what;
    }
}

TEST_F(PacketClassifierTest, Ipv6CountsItsHeaderAndPayloadByRemoteAddress)
{
    // The last 32 bits behind 64:ff9b::/96 are the IPv4 address: c6 33 64 07 is 198.51.100.7. Such
    // a packet is expected to follow the IPv4 ranges of that address. The case beside the prefix
    // has a 1 within the 96 bits, so it is an ordinary IPv6 address in no range.
    const Address6 nat64National = V6("64:ff9b::c633:6407"); // 198.51.100.7
    const Address6 nat64Abroad = V6("64:ff9b::cb00:7105");   // 203.0.113.5
    const Address6 nat64Local = V6("64:ff9b::c0a8:114");     // 192.168.1.20
    // Next header, reserved, fragment offset and flags, identification.
    const auto fragment = [](std::uint16_t offsetAndFlags) {
        // The offset is in the upper 13 bits, in units of eight bytes, and the lowest bit says
        // that more fragments follow. 0x0001 is thus offset 0 with more to come, and 0x04D8 is
        // byte 1240 with nothing after it. Both fragments must count in full, though the later one
        // holds no transport header.
        Bytes header{17, 0};
        PutBe16(header, offsetAndFlags);
        PutBe32(header, 0x1234);
        return header;
    };
    // Hop-by-hop headers with a jumbo payload option of 100,000 bytes, alone or among Pad1 and PadN options.
    const Bytes jumbo{17, 0, 0xC2, 4, 0x00, 0x01, 0x86, 0xA0};
    // Length byte 1 makes this header 16 bytes: 2 leading bytes, Pad1 (1), PadN (3), the jumbo
    // option (6) and PadN (4). Pad1 is a single byte without a length, so a walk that expects a
    // length after every option type would lose its place before reaching 0xC2. The value
    // 0x000186A0 is 100,000.
    const Bytes paddedJumbo{17, 1, 0, 1, 1, 0, 0xC2, 4, 0x00, 0x01, 0x86, 0xA0, 1, 2, 0, 0};
    // The third argument of Ipv6 is the payload length, and 40 bytes of fixed header are counted
    // on top: 1000 gives 1040. Extension headers are already part of the payload length, so 1016
    // behind two options headers gives 1056 and not 1072. A jumbo packet states 0 there and counts
    // 100,000 + 40.
    const struct {
        const char* what;
        Bytes frame;
        Counts expected;
    } cases[] = {
        {"received from a national address",
         Ethernet(Ipv6(kNational6, kAdapter6, 1000, 17, {}, 40), kIpv6Type),
         {1040, 0, 0, 0}},
        {"sent abroad from a temporary address",
         Ethernet(Ipv6(kTemporary6, kInternational6, 1400), kIpv6Type),
         {0, 0, 0, 1440}},
        {"received from abroad on a temporary address",
         Ethernet(Ipv6(kInternational6, kTemporary6, 536), kIpv6Type),
         {0, 576, 0, 0}},
        {"a unique-local address in the local file", Ethernet(Ipv6(kAdapter6, kLocal6, 500), kIpv6Type), {}},
        {"a unique-local address in no file", Ethernet(Ipv6(V6("fc00::1"), kAdapter6, 500), kIpv6Type), {0, 540, 0, 0}},
        {"link-local, though the national file lists it",
         Ethernet(Ipv6(kLinkLocal6, V6("fe80::1"), 500), kIpv6Type),
         {}},
        {"neighbour solicitation to a multicast group",
         Ethernet(Ipv6(kAdapter6, V6("ff02::1:ff00:11"), 32, 58), kIpv6Type),
         {}},
        {"site multicast, though the national file lists it",
         Ethernet(Ipv6(kAdapter6, V6("ff05::fb"), 300), kIpv6Type),
         {}},
        {"NAT64 to a national IPv4 address", Ethernet(Ipv6(kAdapter6, nat64National, 100), kIpv6Type), {0, 0, 140, 0}},
        {"NAT64 from an IPv4 address abroad", Ethernet(Ipv6(nat64Abroad, kAdapter6, 100), kIpv6Type), {0, 140, 0, 0}},
        {"NAT64 to a local IPv4 address", Ethernet(Ipv6(kAdapter6, nat64Local, 100), kIpv6Type), {}},
        {"beside the NAT64 prefix",
         Ethernet(Ipv6(kAdapter6, V6("64:ff9b::1:c633:6407"), 100), kIpv6Type),
         {0, 0, 0, 140}},
        {"between other hosts", Ethernet(Ipv6(kOtherHost6, kNational6, 500), kIpv6Type), {}},
        {"between two of the adapter's addresses",
         Ethernet(Ipv6(kAdapter6, kTemporary6, 60), kIpv6Type),
         {0, 100, 0, 100}},
        {"behind hop-by-hop and destination options",
         Ethernet(Ipv6(kNational6, kAdapter6, 1016, 0, OptionsHeader(60) + OptionsHeader(17)), kIpv6Type),
         {1056, 0, 0, 0}},
        {"a first fragment",
         Ethernet(Ipv6(kAdapter6, kNational6, 1240, 44, fragment(0x0001)), kIpv6Type),
         {0, 0, 1280, 0}},
        {"a last fragment",
         Ethernet(Ipv6(kAdapter6, kNational6, 508, 44, fragment(0x04D8)), kIpv6Type),
         {0, 0, 548, 0}},
        {"a jumbo payload", Ethernet(Ipv6(kInternational6, kAdapter6, 0, 0, jumbo), kIpv6Type), {0, 100040, 0, 0}},
        {"a jumbo payload among padding",
         Ethernet(Ipv6(kAdapter6, kNational6, 0, 0, paddedJumbo), kIpv6Type),
         {0, 0, 100040, 0}},
        {"hop-by-hop options without a jumbo payload",
         Ethernet(Ipv6(kInternational6, kAdapter6, 0, 0, OptionsHeader(59)), kIpv6Type),
         {0, 40, 0, 0}},
        {"an empty packet in a padded minimum frame",
         Ethernet(Ipv6(kAdapter6, kInternational6, 0, 59, {}, 6), kIpv6Type),
         {0, 0, 0, 40}},
        {"802.1Q tagged", Ethernet(Ipv6(kNational6, kAdapter6, 660), kIpv6Type, {0x8100}), {700, 0, 0, 0}},
        {"802.1ad and 802.1Q tags",
         Ethernet(Ipv6(kAdapter6, kInternational6, 660), kIpv6Type, {0x88A8, 0x8100}),
         {0, 0, 0, 700}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replay(kLinkEthernet, {c.frame}), c.expected) << c.what;
    }
}

TEST_F(PacketClassifierTest, AMergedIpv6PacketBeyond64KiBWithoutAJumboOptionCountsItsLengthOnTheLink)
{
    // The system merges or segments TCP beyond 64 KiB with a payload length of 0 and no jumbo option; only the
    // headers are captured.
    const Bytes merged = Ethernet(Ipv6(kAdapter6, kInternational6, 0, 6, {}, 20), kIpv6Type);
    // The length on the link is 90,014 bytes; taking off the 14 of the Ethernet header leaves
    // 90,000. This differs from the packets with payload length 0 in the table above, which are
    // short on the link too and count just their 40 bytes.
    EXPECT_EQ(Replay(kLinkEthernet, {merged}, DualStack(), {14 + 90000}), (Counts{0, 0, 0, 90000}));
}

TEST_F(PacketClassifierTest, AddressesOfBothFamiliesCountTogether)
{
    // An adapter with two IPv4 addresses and no IPv6 one; then the same frames for an IPv6-only adapter.
    const quint32 second = Ip(192, 0, 2, 77);
    const std::vector<Bytes> frames{
        Ethernet(Ipv4(kNational, kAdapter, 1000)),
        Ethernet(Ipv4(second, kInternational, 500)),
        Ethernet(Ipv4(kAdapter, second, 84)),
        Ethernet(Ipv6(kNational6, kAdapter6, 260), kIpv6Type),
    };
    // The 84 bytes between the adapter's two addresses count down and up, and as international
    // because neither is in a range: downint 84, upint 500 + 84. The IPv6 frame is ignored, as
    // this adapter has no IPv6 address.
    EXPECT_EQ(Replay(kLinkEthernet, frames, {{kAdapter, second}, {}, false}), (Counts{1000, 84, 0, 500 + 84}));
    // Now the IPv4 frames belong to other hosts, and what remains is the IPv6 one: 260 + 40 = 300.
    EXPECT_EQ(Replay(kLinkEthernet, frames, {{}, {kAdapter6}, true}), (Counts{300, 0, 0, 0}));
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
        Ethernet(Ipv6(), kIpv6Type),
        Ethernet(Ipv4(kOtherHost, kNational, 700)),
        Ethernet(Ipv6(kNational6, kAdapter6, 960), kIpv6Type),
        Ethernet(Ipv6(kTemporary6, kInternational6, 12), kIpv6Type),
    };
    // IPv6 lengths are again payload plus 40: 960 gives the second 1000 of downnac, and 12 gives
    // the second 52 of upint. The local packet and those of other hosts add nothing.
    EXPECT_EQ(Replay(kLinkEthernet, frames), (Counts{1000 + 1000, 3000, 100, 52 + 52}));
}

TEST_F(PacketClassifierTest, EveryPacketOfALongFileIsCountedOnce)
{
    // Thousands of packets, so that those counted together and those sent to itself fall anywhere among them.
    const std::vector<Bytes> pattern{
        Ethernet(Ipv4(kNational, kAdapter, 1000)),
        Ethernet(Ipv4(kAdapter, kNational, 100)),
        Ethernet(Ipv4(kInternational, kAdapter, 1500)),
        Ethernet(Ipv4(kAdapter, kInternational, 52)),
        Ethernet(Ipv4(kAdapter, kAdapter, 84)),
        Ethernet(Ipv4(kLocal, kAdapter, 9000)),
        Ethernet(Ipv4(kOtherHost, kNational, 700)),
        Ethernet(Ipv6(kAdapter6, kNational6, 60), kIpv6Type),
        Ethernet(Ipv6(kAdapter6, kTemporary6, 60), kIpv6Type),
    };
    // Nine frames a round make 27,009 packets. That number is odd, so if packets are added up in
    // groups of an even size, a last group remains unfilled and its bytes must reach the counters
    // too.
    constexpr quint64 kRounds = 3001;
    std::vector<Bytes> frames;
    for (quint64 i = 0; i < kRounds; ++i) {
        frames.insert(frames.end(), pattern.begin(), pattern.end());
    }
    // In each round the two packets between the adapter's own addresses, 84 and 60 + 40 bytes,
    // appear in both downint and upint. The IPv6 packet to a national address is the second 100 of
    // upnac.
    EXPECT_EQ(Replay(kLinkEthernet, frames),
              (Counts{1000 * kRounds, (1500 + 84 + 100) * kRounds, (100 + 100) * kRounds, (52 + 84 + 100) * kRounds}));
}

TEST_F(PacketClassifierTest, ReadsTheLinkTypesOfLinuxConnections)
{
    const Bytes received = Ipv4(kNational, kAdapter, 1200, 12);
    const Bytes sent = Ipv4(kAdapter, kInternational, 300);
    const Counts both{1200, 0, 0, 300};
    // The IPv6 payloads are chosen so that both families give the same totals: 1160 + 40 = 1200
    // down and 260 + 40 = 300 up.
    const Bytes received6 = Ipv6(kNational6, kAdapter6, 1160, 17, {}, 12);
    const Bytes sent6 = Ipv6(kAdapter6, kInternational6, 260);
    const Counts both6{1200, 0, 0, 300};
    // Most cases hold one packet in each direction, so a header of the wrong length would spoil
    // both addresses. In the tagged cooked frame the bytes 0, 100 are the VLAN number and 0x08, 0
    // the type of the IPv4 packet behind it. Family 2 is IPv4 and is accepted in either byte order
    // for BSD loopback, but just big-endian for OpenBSD's.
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
        {"cooked v1, IPv6 (PPP, any)",
         kLinkLinuxSll,
         {Cooked(received6, kIpv6Type, 0), Cooked(sent6, kIpv6Type, 4)},
         both6},
        {"cooked v1, not IP", kLinkLinuxSll, {Cooked(Bytes(28, 0), 0x0806)}, {}},
        {"cooked v2", kLinkLinuxSll2, {Cooked2(received), Cooked2(sent)}, both},
        {"cooked v2, IPv6", kLinkLinuxSll2, {Cooked2(received6, kIpv6Type), Cooked2(sent6, kIpv6Type)}, both6},
        {"raw IP (tun, WireGuard, wwan0)", kLinkRaw, {received, sent}, both},
        {"raw IP, IPv6", kLinkRaw, {received6, sent6}, both6},
        {"raw IPv4", kLinkIpv4, {received, sent}, both},
        {"raw IPv4 holds no IPv6", kLinkIpv4, {received6}, {}},
        {"raw IPv6", kLinkIpv6, {received6, sent6}, both6},
        {"raw IPv6 holds no IPv4", kLinkIpv6, {received}, {}},
        {"BSD loopback, little-endian family",
         kLinkNull,
         {Loopback(received, 2, false), Loopback(sent, 2, false)},
         both},
        {"BSD loopback, big-endian family", kLinkNull, {Loopback(received, 2, true), Loopback(sent, 2, true)}, both},
        {"loopback, IPv6 as Linux and the BSDs number it",
         kLinkNull,
         {Loopback(received6, 10, false), Loopback(sent6, 24, true), Loopback(received6, 28, false),
          Loopback(sent6, 30, true)},
         {2 * 1200, 0, 0, 2 * 300}},
        {"loopback, a family that is not IP", kLinkNull, {Loopback(received6, 7, false)}, {}},
        {"OpenBSD loopback", kLinkLoop, {Loopback(received, 2, true), Loopback(sent, 2, true)}, both},
        {"OpenBSD loopback, IPv6", kLinkLoop, {Loopback(received6, 24, true), Loopback(sent6, 24, true)}, both6},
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
    EXPECT_EQ(Replay(kLinkEthernet, frames, {}), Counts{});
}

TEST_F(PacketClassifierTest, FramesShortOfTheHeadersAreIgnored)
{
    // Every frame is cut one byte at a time and handed over in a buffer of exactly its captured length, so that
    // a read past the end shows under the address sanitizer.
    const Bytes ip = Ipv4(kAdapter, kInternational, 1000);
    // 960 + 40 makes this packet 1000 bytes like the IPv4 one, so a single expected value serves
    // the whole table.
    const Bytes ip6 = Ipv6(kAdapter6, kInternational6, 960);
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
        {"Ethernet, IPv6", 1, Ethernet(ip6, kIpv6Type)},
        {"Ethernet, tagged IPv6", 1, Ethernet(ip6, kIpv6Type, {0x8100})},
        {"cooked v1, IPv6", 113, Cooked(ip6, kIpv6Type)},
        {"cooked v2, IPv6", 276, Cooked2(ip6, kIpv6Type)},
        {"raw IP, IPv6", 12, ip6},
        {"loopback, IPv6", 0, Loopback(ip6, 10, false)},
    };
    // With no ranges at all, a remote address is simply abroad, so a complete frame of this table
    // must show up in upint.
    const tranges none;
    for (const auto& c : cases) {
        // One set of counters serves all the cuts of a frame, so a byte counted at some length
        // stays visible, and the assertion stops at the first length that caused it.
        CaptureCounters counters;
        PacketClassifier classifier(none, none, counters);
        classifier.SetLinkType(c.linkType);
        classifier.SetAdapterAddresses(DualStack());
        for (std::size_t length = 0; length < c.frame.size(); ++length) {
            const auto copy = std::make_unique<std::uint8_t[]>(length + 1);
            std::copy(c.frame.begin(), c.frame.begin() + std::ptrdiff_t(length), copy.get());
            // An empty frame comes with a null pointer, which Classify has to accept without
            // reading from it.
            classifier.Classify(length == 0 ? nullptr : copy.get(), std::uint32_t(length));
            ASSERT_EQ(Read(counters), Counts{}) << c.what << ", " << length << " bytes";
        }
        const auto whole = std::make_unique<std::uint8_t[]>(c.frame.size());
        std::copy(c.frame.begin(), c.frame.end(), whole.get());
        // The uncut frame goes through the same classifier and must count. Without this the zeros
        // above would prove little, as a frame that is never recognised gives them too.
        classifier.Classify(whole.get(), std::uint32_t(c.frame.size()));
        EXPECT_EQ(Read(counters), (Counts{0, 0, 0, 1000})) << c.what;
    }

    // A jumbo option cut anywhere: the header alone counts, and only the whole option gives the jumbo length.
    const Bytes option{17, 1, 1, 0, 0xC2, 4, 0, 1, 0x86, 0xA0, 1, 4, 0, 0, 0, 0};
    const Bytes jumbo = Ethernet(Ipv6(kAdapter6, kInternational6, 0, 0, option), kIpv6Type);
    // Ethernet header, IPv6 header, then the part of the options up to the jumbo value: 2 leading
    // bytes, a PadN of 2 and the option's 6. With 63 bytes captured its last byte is missing and
    // 40 is expected; from 64 on it is 100,040.
    const std::size_t optionEnd = 14 + 40 + 10;
    // Starts where the IPv6 header has just become complete, at 54 bytes, and includes the full
    // frame, so that cuts in the padding after the jumbo option are tried as well.
    for (std::size_t length = 14 + 40; length <= jumbo.size(); ++length) {
        CaptureCounters counters;
        PacketClassifier classifier(none, none, counters);
        classifier.SetLinkType(1);
        classifier.SetAdapterAddresses(DualStack());
        const auto copy = std::make_unique<std::uint8_t[]>(length);
        std::copy(jumbo.begin(), jumbo.begin() + std::ptrdiff_t(length), copy.get());
        classifier.Classify(copy.get(), std::uint32_t(length));
        EXPECT_EQ(Read(counters).upint, length >= optionEnd ? 100040u : 40u) << length << " bytes";
    }
}

// Covers two ways to fail: a path where no file exists, and a file that exists but is no capture.
// Both must return false and leave a message.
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
    // 64 bytes are more than the 24 of a savefile's header, so the file is refused for its content
    // and not for being too short.
    file.write(QByteArray(64, 'x'));
    // Closing writes out what QFile has buffered, so the library sees the 64 bytes and not an
    // empty file.
    file.close();
    // Otherwise the message left by the missing file would satisfy the last check even if this
    // failure set none.
    error.clear();
    EXPECT_FALSE(ClassifySavefile(*m_library, garbage, classifier, &error));
    EXPECT_FALSE(error.isEmpty());
}

// CanRead is static and looks at the number alone, so this needs neither the fixture nor an
// installed libpcap.
TEST(PacketClassifier, KnowsWhichLinkTypesItReads)
{
    for (const int linkType : {0, 1, 12, 101, 108, 113, 228, 229, 276}) {
        EXPECT_TRUE(PacketClassifier::CanRead(linkType)) << linkType;
    }
    // Includes a negative number and 105, the 802.11 type whose frames an earlier test expects to
    // count nothing.
    for (const int linkType : {-1, 9, 105, 127, 147}) {
        EXPECT_FALSE(PacketClassifier::CanRead(linkType)) << linkType;
    }
}

} // namespace
} // namespace tarnivelo::sources
