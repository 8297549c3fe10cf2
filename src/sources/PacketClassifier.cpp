#include "sources/PacketClassifier.h"

#include "sources/Pcap.h"

#include <QFile>

#include <algorithm>

namespace tarnivelo::sources {

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;
constexpr std::uint16_t kEtherTypeQinQ = 0x88A8;
constexpr std::uint16_t kEtherTypeQinQOld = 0x9100;
constexpr std::uint32_t kIpv4HeaderRead = 20;
constexpr std::uint32_t kIpv6Header = 40;
constexpr std::uint32_t kAfInet = 2; // the same on every system that writes loopback frames
// IPv6 in loopback frames: Linux, then the BSDs, FreeBSD and macOS, which number it each their own way.
constexpr std::uint32_t kAfInet6[] = {10, 24, 28, 30};

// Link types as the capture library numbers them on Linux, and the savefile numbers it maps them from.
constexpr int kDltNull = 0;
constexpr int kDltEthernet = 1;
constexpr int kDltRaw = 12;
constexpr int kLinkTypeRaw = 101;
constexpr int kDltLoop = 108;
constexpr int kDltLinuxSll = 113;
constexpr int kDltIpv4 = 228;
constexpr int kDltIpv6 = 229;
constexpr int kDltLinuxSll2 = 276;

constexpr std::uint8_t kHopByHop = 0;
constexpr std::uint8_t kPad1 = 0;
constexpr std::uint8_t kJumboPayload = 0xC2;

inline std::uint16_t Be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Adds to a counter only this thread writes: a plain load and store keep each value whole for readers without
// the cost of a locked add.
inline void Add(std::atomic<quint64>& counter, quint64 amount)
{
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

constexpr trange Prefix4(quint32 address, int length)
{
    return {address, address | ((quint32(1) << (32 - length)) - 1)};
}

trange6 Prefix6(quint64 high, int length)
{
    const Address6 address{high, 0};
    return {address.First(length), address.Last(length)};
}

// Addresses whose packets never leave the link, local whatever the range files say: link-local addresses and
// multicast groups. Counting a printer's announcements as international traffic would only be wrong.
tranges AlwaysLocal4()
{
    return {Prefix4(0xA9FE0000u, 16), Prefix4(0xE0000000u, 4)};
}

tranges6 AlwaysLocal6()
{
    return {Prefix6(0xFE80000000000000ull, 10), Prefix6(0xFF00000000000000ull, 8)};
}

// The well-known NAT64 prefix 64:ff9b::/96, ahead of the IPv4 address it carries.
constexpr quint64 kNat64High = 0x0064FF9B00000000ull;

inline bool IsLoopbackFamily6(std::uint32_t family)
{
    for (const std::uint32_t value : kAfInet6) {
        if (family == value) {
            return true;
        }
    }
    return false;
}

// The length of an IPv6 packet of captured bytes (from its header on) and wire bytes on the link.
quint64 Ipv6Length(const std::uint8_t* ip, std::uint32_t captured, std::uint32_t wire)
{
    if (const std::uint16_t payload = Be16(ip + 4); payload != 0) {
        return kIpv6Header + payload;
    }
    // A payload over 64 KiB: its length is in the hop-by-hop header's jumbo option, which excludes the fixed
    // header and includes the hop-by-hop header.
    if (ip[6] == kHopByHop && captured >= kIpv6Header + 2) {
        const std::uint32_t end = std::min<std::uint32_t>(captured, kIpv6Header + (std::uint32_t(ip[41]) + 1) * 8);
        std::uint32_t at = kIpv6Header + 2;
        while (at < end) {
            if (ip[at] == kPad1) {
                ++at;
                continue;
            }
            if (at + 2 > end) {
                break;
            }
            const std::uint8_t type = ip[at];
            const std::uint32_t length = ip[at + 1];
            if (type == kJumboPayload && length == 4 && at + 6 <= end) {
                return kIpv6Header + Be32(ip + at + 2);
            }
            at += 2 + length;
        }
    }
    // Packets merged or segmented by the system beyond 64 KiB may carry no jumbo option at all; the link's own
    // length is theirs. Below that, a zero payload is an empty packet, and what follows it on the link padding.
    if (wire > kIpv6Header + 0xFFFFu) {
        return wire;
    }
    return kIpv6Header;
}

} // namespace

PacketClassifier::PacketClassifier(CaptureCounters& counters) : m_counters(counters)
{
    SetRanges({}, {});
}

PacketClassifier::PacketClassifier(const tranges& national, const tranges& local, CaptureCounters& counters)
    : m_counters(counters)
{
    SetRanges(national, local);
}

void PacketClassifier::SetRanges(const tranges& national, const tranges& local, const tranges6& national6,
                                 const tranges6& local6)
{
    tranges allLocal = AlwaysLocal4();
    allLocal.insert(allLocal.end(), local.begin(), local.end());
    CompactRanges(allLocal);
    m_classes = AddressClassIndex(national, allLocal);
    m_national6 = national6;
    m_local6 = AlwaysLocal6();
    m_local6.insert(m_local6.end(), local6.begin(), local6.end());
    CompactRanges(m_local6);
}

void PacketClassifier::SetAdapterAddresses(const AdapterAddresses& addresses)
{
    m_own4 = addresses.ipv4;
    m_own6 = addresses.ipv6;
}

void PacketClassifier::SetAdapterAddress(quint32 address)
{
    m_own4.clear();
    if (address != 0) {
        m_own4.push_back(address);
    }
    m_own6.clear();
}

bool PacketClassifier::CanRead(int linkType)
{
    switch (linkType) {
    case kDltNull:
    case kDltEthernet:
    case kDltRaw:
    case kLinkTypeRaw:
    case kDltLoop:
    case kDltLinuxSll:
    case kDltIpv4:
    case kDltIpv6:
    case kDltLinuxSll2: return true;
    default: return false;
    }
}

void PacketClassifier::SetLinkType(int linkType)
{
    m_linkType = linkType;
    switch (linkType) {
    case kDltNull: m_framing = Framing::Loopback; break;
    case kDltEthernet: m_framing = Framing::Ethernet; break;
    case kDltRaw:
    case kLinkTypeRaw:
    case kDltIpv4:
    case kDltIpv6: m_framing = Framing::RawIp; break;
    case kDltLoop: m_framing = Framing::LoopbackNetworkOrder; break;
    case kDltLinuxSll: m_framing = Framing::Cooked; break;
    case kDltLinuxSll2: m_framing = Framing::Cooked2; break;
    default: m_framing = Framing::None; break;
    }
}

inline PacketClassifier::IpHeader PacketClassifier::FindIpHeader(const std::uint8_t* frame,
                                                                 std::uint32_t capturedLength) const
{
    // Whether the header at ipAt is whole, of the version the link layer announced.
    const auto whole = [&](std::uint32_t ipAt, bool version6) -> IpHeader {
        if (capturedLength < ipAt + (version6 ? kIpv6Header : kIpv4HeaderRead)) {
            return {};
        }
        return {frame + ipAt, version6};
    };
    std::uint32_t typeAt = 0; // where the EtherType of the frame's payload lies
    std::uint32_t ipAt = 0;
    switch (m_framing) {
    case Framing::None: return {};
    case Framing::Ethernet: typeAt = 12; break;
    case Framing::Cooked: typeAt = 14; break;
    case Framing::Cooked2:
        typeAt = 0;
        ipAt = 20;
        break;
    case Framing::Loopback:
    case Framing::LoopbackNetworkOrder: {
        if (capturedLength < 4) {
            return {};
        }
        std::uint32_t family = Be32(frame);
        // A null link writes the family in the byte order of the machine that captured the frame.
        if (m_framing == Framing::Loopback && (family & 0xFFFFu) == 0) {
            family >>= 24;
        }
        if (family == kAfInet) {
            return whole(4, false);
        }
        return IsLoopbackFamily6(family) ? whole(4, true) : IpHeader{};
    }
    case Framing::RawIp:
        if (capturedLength == 0) {
            return {};
        }
        switch (frame[0] >> 4) {
        case 4: return m_linkType == kDltIpv6 ? IpHeader{} : whole(0, false);
        case 6: return m_linkType == kDltIpv4 ? IpHeader{} : whole(0, true);
        default: return {};
        }
    }

    if (capturedLength < typeAt + 2) {
        return {};
    }
    std::uint16_t type = Be16(frame + typeAt);
    if (m_framing != Framing::Cooked2) {
        // 802.1Q and 802.1ad tags, stacked or not, sit between the addresses and the real EtherType.
        while (type == kEtherTypeVlan || type == kEtherTypeQinQ || type == kEtherTypeQinQOld) {
            typeAt += 4;
            if (capturedLength < typeAt + 2) {
                return {};
            }
            type = Be16(frame + typeAt);
        }
        ipAt = typeAt + 2;
    }
    if (type == kEtherTypeIpv4) {
        return whole(ipAt, false);
    }
    return type == kEtherTypeIpv6 ? whole(ipAt, true) : IpHeader{};
}

inline void PacketClassifier::Push(quint32 remote, quint32 lengthAndDirection)
{
    m_queuedAddress[m_queued] = remote;
    m_queuedLength[m_queued++] = lengthAndDirection;
    if (m_queued == kQueueSize) {
        CountQueued();
    }
}

inline void PacketClassifier::Queue(const std::uint8_t* ip)
{
    const quint32 source = Be32(ip + 12);
    const quint32 destination = Be32(ip + 16);
    const quint32 length = Be16(ip + 2);
    // Whether a packet comes or goes, and whether it is the adapter's at all, changes from one packet to the next
    // without a pattern: it is worked out with arithmetic, not with branches that would mispredict half the time.
    // Each packet is written down, and kept only when it counts.
    quint32 sent = 0;
    quint32 received = 0;
    for (const quint32 own : m_own4) {
        sent |= quint32(source == own);
        received |= quint32(destination == own);
    }
    if ((sent & received) != 0) [[unlikely]] {
        // Between two of the adapter's own addresses: counted once each way.
        Push(source, length);
        Push(destination, kSent | length);
        return;
    }
    m_queuedAddress[m_queued] = source ^ ((source ^ destination) & (0u - sent)); // the destination when sent
    m_queuedLength[m_queued] = (sent << 31) | length;
    m_queued += sent | received;
}

AddressClass PacketClassifier::Classify6(const Address6& remote) const
{
    if (remote.high == kNat64High && (remote.low >> 32) == 0) {
        return m_classes.Classify(quint32(remote.low));
    }
    if (InRanges(remote, m_local6)) {
        return AddressClass::Local;
    }
    return InRanges(remote, m_national6) ? AddressClass::National : AddressClass::International;
}

void PacketClassifier::Count6(const std::uint8_t* ip, std::uint32_t captured, std::uint32_t wire)
{
    const Address6 source = Address6::FromBytes(ip + 8);
    const Address6 destination = Address6::FromBytes(ip + 24);
    bool sent = false;
    bool received = false;
    for (const Address6& own : m_own6) {
        sent = sent || source == own;
        received = received || destination == own;
    }
    if (!sent && !received) {
        return;
    }
    // Slots as CountQueued sums them: received, then sent, each by AddressClass.
    const quint64 length = Ipv6Length(ip, captured, wire);
    if (received) {
        m_pending6[std::size_t(Classify6(source))] += length;
    }
    if (sent) {
        m_pending6[3 + std::size_t(Classify6(destination))] += length;
    }
}

inline void PacketClassifier::Take(const std::uint8_t* frame, std::uint32_t capturedLength, std::uint32_t wireLength)
{
    const IpHeader header = FindIpHeader(frame, capturedLength);
    if (header.ip == nullptr) {
        return;
    }
    if (!header.version6) {
        Queue(header.ip);
        if (m_queued == kQueueSize) {
            CountQueued();
        }
        return;
    }
    const auto offset = std::uint32_t(header.ip - frame);
    Count6(header.ip, capturedLength - offset, wireLength > offset ? wireLength - offset : 0);
}

void PacketClassifier::Classify(const std::uint8_t* frame, std::uint32_t capturedLength, std::uint32_t wireLength)
{
    Take(frame, capturedLength, std::max(wireLength, capturedLength));
    CountQueued();
}

int PacketClassifier::Dispatch(const Pcap& library, pcap_t* capture)
{
    const int result = library.dispatch(capture, -1, &PacketClassifier::OnPacket, reinterpret_cast<u_char*>(this));
    CountQueued();
    return result;
}

void PacketClassifier::OnPacket(unsigned char* classifier, const pcap_pkthdr* header, const unsigned char* frame)
{
    reinterpret_cast<PacketClassifier*>(classifier)->Take(frame, header->caplen, header->len);
}

void PacketClassifier::CountQueued()
{
    std::array<AddressClass, kQueueSize> classes;
    m_classes.Classify(m_queuedAddress.data(), classes.data(), m_queued);
    // Received, then sent, each by AddressClass: international, national, local (not counted).
    constexpr std::size_t kSentSlots = 3;
    std::array<quint64, 2 * kSentSlots> sums = m_pending6;
    m_pending6 = {};
    for (std::size_t i = 0; i < m_queued; ++i) {
        const quint32 length = m_queuedLength[i];
        // The direction by arithmetic: a branch on it would mispredict half the time.
        sums[(length >> 31) * kSentSlots + std::size_t(classes[i])] += length & ~kSent;
    }
    m_queued = 0;
    Add(m_counters.downint, sums[std::size_t(AddressClass::International)]);
    Add(m_counters.downnac, sums[std::size_t(AddressClass::National)]);
    Add(m_counters.upint, sums[kSentSlots + std::size_t(AddressClass::International)]);
    Add(m_counters.upnac, sums[kSentSlots + std::size_t(AddressClass::National)]);
}

bool ClassifySavefile(const Pcap& library, const QString& fileName, PacketClassifier& classifier, QString* error)
{
    char errorText[PCAP_ERRBUF_SIZE] = {};
    pcap_t* savefile = library.open_offline(QFile::encodeName(fileName).constData(), errorText);
    if (savefile == nullptr) {
        if (error != nullptr) {
            *error = QString::fromLocal8Bit(errorText);
        }
        return false;
    }
    classifier.SetLinkType(library.datalink(savefile));
    bool ok = true;
    // The whole file in as few calls as the library allows: each packet costs one call of the handler.
    for (;;) {
        const int result = classifier.Dispatch(library, savefile);
        if (result == 0 || result == PCAP_ERROR_BREAK) {
            break; // the end of the file
        }
        if (result < 0) {
            ok = false;
            if (error != nullptr) {
                *error = QString::fromLocal8Bit(library.geterr(savefile));
            }
            break;
        }
    }
    library.close(savefile);
    return ok;
}

} // namespace tarnivelo::sources
