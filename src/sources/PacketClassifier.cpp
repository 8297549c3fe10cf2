#include "sources/PacketClassifier.h"

#include "sources/Pcap.h"

#include <QFile>

namespace tarnivelo::sources {

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeVlan = 0x8100;
constexpr std::uint16_t kEtherTypeQinQ = 0x88A8;
constexpr std::uint16_t kEtherTypeQinQOld = 0x9100;
constexpr std::uint32_t kIpv4HeaderRead = 20;
constexpr std::uint32_t kAfInet = 2; // the same on every system that writes loopback frames

// Link types as the capture library numbers them on Linux, and the savefile numbers it maps them from.
constexpr int kDltNull = 0;
constexpr int kDltEthernet = 1;
constexpr int kDltRaw = 12;
constexpr int kLinkTypeRaw = 101;
constexpr int kDltLoop = 108;
constexpr int kDltLinuxSll = 113;
constexpr int kDltIpv4 = 228;
constexpr int kDltLinuxSll2 = 276;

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

} // namespace

PacketClassifier::PacketClassifier(CaptureCounters& counters) : m_counters(counters) {}

PacketClassifier::PacketClassifier(const tranges& national, const tranges& local, CaptureCounters& counters)
    : PacketClassifier(counters)
{
    SetRanges(national, local);
}

void PacketClassifier::SetRanges(const tranges& national, const tranges& local)
{
    m_classes = AddressClassIndex(national, local);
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
    case kDltIpv4: m_framing = Framing::RawIp; break;
    case kDltLoop: m_framing = Framing::LoopbackNetworkOrder; break;
    case kDltLinuxSll: m_framing = Framing::Cooked; break;
    case kDltLinuxSll2: m_framing = Framing::Cooked2; break;
    default: m_framing = Framing::None; break;
    }
}

inline const std::uint8_t* PacketClassifier::Ipv4Header(const std::uint8_t* frame, std::uint32_t capturedLength) const
{
    std::uint32_t typeAt = 0; // where the EtherType of the frame's payload lies
    std::uint32_t ipAt = 0;
    switch (m_framing) {
    case Framing::None: return nullptr;
    case Framing::Ethernet: typeAt = 12; break;
    case Framing::Cooked: typeAt = 14; break;
    case Framing::Cooked2:
        typeAt = 0;
        ipAt = 20;
        break;
    case Framing::Loopback: {
        if (capturedLength < 4 + kIpv4HeaderRead) {
            return nullptr;
        }
        // The family is in the byte order of the machine that captured the frame.
        const std::uint32_t family = Be32(frame);
        if (family != kAfInet && family != (kAfInet << 24)) {
            return nullptr;
        }
        return frame + 4;
    }
    case Framing::LoopbackNetworkOrder:
        if (capturedLength < 4 + kIpv4HeaderRead || Be32(frame) != kAfInet) {
            return nullptr;
        }
        return frame + 4;
    case Framing::RawIp:
        if (capturedLength < kIpv4HeaderRead || (frame[0] >> 4) != 4) {
            return nullptr;
        }
        return frame;
    }

    if (capturedLength < typeAt + 2) {
        return nullptr;
    }
    std::uint16_t type = Be16(frame + typeAt);
    if (m_framing != Framing::Cooked2) {
        // 802.1Q and 802.1ad tags, stacked or not, sit between the addresses and the real EtherType.
        while (type == kEtherTypeVlan || type == kEtherTypeQinQ || type == kEtherTypeQinQOld) {
            typeAt += 4;
            if (capturedLength < typeAt + 2) {
                return nullptr;
            }
            type = Be16(frame + typeAt);
        }
        ipAt = typeAt + 2;
    }
    if (type != kEtherTypeIpv4 || capturedLength < ipAt + kIpv4HeaderRead) {
        return nullptr;
    }
    return frame + ipAt;
}

inline void PacketClassifier::Queue(const std::uint8_t* ip)
{
    const quint32 adapter = m_adapterAddress;
    const quint32 source = Be32(ip + 12);
    const quint32 destination = Be32(ip + 16);
    const quint32 length = Be16(ip + 2);
    // Whether a packet comes or goes, and whether it is the adapter's at all, changes from one packet to the next
    // without a pattern: it is worked out with arithmetic, not with branches that would mispredict half the time.
    // Each packet is written down, and kept only when it counts.
    if (((source ^ adapter) | (destination ^ adapter)) == 0) [[unlikely]] {
        // Sent to itself: counted once each way.
        if (adapter != 0) {
            m_queuedAddress[m_queued] = adapter;
            m_queuedLength[m_queued++] = length;
            if (m_queued == kQueueSize) {
                CountQueued();
            }
            m_queuedAddress[m_queued] = adapter;
            m_queuedLength[m_queued++] = kSent | length;
        }
        return;
    }
    const quint32 sent = source == adapter ? 1u : 0u;
    const quint32 received = destination == adapter ? 1u : 0u;
    m_queuedAddress[m_queued] = source ^ ((source ^ destination) & (0u - sent)); // the destination when sent
    m_queuedLength[m_queued] = (sent << 31) | length;
    m_queued += (sent | received) & (adapter != 0 ? 1u : 0u);
}

void PacketClassifier::Classify(const std::uint8_t* frame, std::uint32_t capturedLength)
{
    if (const std::uint8_t* ip = Ipv4Header(frame, capturedLength)) {
        Queue(ip);
    }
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
    auto& self = *reinterpret_cast<PacketClassifier*>(classifier);
    if (const std::uint8_t* ip = self.Ipv4Header(frame, header->caplen)) {
        self.Queue(ip);
        if (self.m_queued == kQueueSize) {
            self.CountQueued();
        }
    }
}

void PacketClassifier::CountQueued()
{
    std::array<AddressClass, kQueueSize> classes;
    m_classes.Classify(m_queuedAddress.data(), classes.data(), m_queued);
    // Received, then sent, each by AddressClass: international, national, local (not counted).
    constexpr std::size_t kSentSlots = 3;
    std::array<quint64, 2 * kSentSlots> sums{};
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
