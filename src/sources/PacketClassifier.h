#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/AddressClassIndex.h"
#include "sources/AddressRanges.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct pcap_pkthdr;
struct pcap;
typedef struct pcap pcap_t; // as the capture library declares it

namespace tarnivelo::sources {

class Pcap;

// Bytes of IP packets the adapter exchanged with national and international addresses. One thread writes,
// any thread reads each counter whole.
struct CaptureCounters {
    std::atomic<quint64> downnac{0};
    std::atomic<quint64> downint{0};
    std::atomic<quint64> upnac{0};
    std::atomic<quint64> upint{0};
};

// The work done for each captured frame: find the IPv4 or IPv6 header behind the link header, and add the
// packet's length to the counter its direction and remote address call for. Traffic with local addresses, traffic
// of other hosts and everything that is not IP is not counted.
//
// A packet's length is its IPv4 total length, or the IPv6 header's 40 bytes and its payload length (a jumbo
// payload's length when the hop-by-hop header carries one). Link-local and multicast addresses are local whatever
// the range files say: such packets never leave the link. An IPv6 address of the NAT64 prefix 64:ff9b::/96 is
// classified as the IPv4 address it carries.
class PacketClassifier {
public:
    // Counts into counters; with no ranges every remote address is international.
    explicit PacketClassifier(CaptureCounters& counters);
    // The range lists must be compacted.
    PacketClassifier(const tranges& national, const tranges& local, CaptureCounters& counters);
    void SetRanges(const tranges& national, const tranges& local, const tranges6& national6 = {},
                   const tranges6& local6 = {});

    // Whether frames of this link type (a DLT_ value) can be read. Frames of any other type are all ignored.
    static bool CanRead(int linkType);
    void SetLinkType(int linkType);
    int LinkType() const { return m_linkType; }

    // The adapter's own addresses: packets from or to them are counted, all others are not.
    void SetAdapterAddresses(const AdapterAddresses& addresses);
    // Only the one IPv4 address, in host order; 0 counts nothing.
    void SetAdapterAddress(quint32 address);

    // Counts one frame at once. capturedLength is the part of the frame that was captured: nothing beyond it is
    // read. wireLength is the frame's whole length on the link, when more than was captured.
    void Classify(const std::uint8_t* frame, std::uint32_t capturedLength, std::uint32_t wireLength = 0);
    // Counts every packet that one call of the capture library's pcap_dispatch hands over, by the end of the call;
    // its result.
    int Dispatch(const Pcap& library, pcap_t* capture);
    // The packet handler of Dispatch, with the classifier as its user data. It may leave packets to be counted
    // by the next CountQueued.
    static void OnPacket(unsigned char* classifier, const ::pcap_pkthdr* header, const unsigned char* frame);
    void CountQueued();

private:
    enum class Framing { None, Ethernet, Cooked, Cooked2, Loopback, LoopbackNetworkOrder, RawIp };

    // Where the IP header lies behind the link header, and its version; ip is null when the frame holds no whole
    // IPv4 (20 bytes) or IPv6 (40 bytes) header.
    struct IpHeader {
        const std::uint8_t* ip = nullptr;
        bool version6 = false;
    };
    IpHeader FindIpHeader(const std::uint8_t* frame, std::uint32_t capturedLength) const;
    void Take(const std::uint8_t* frame, std::uint32_t capturedLength, std::uint32_t wireLength);
    void Queue(const std::uint8_t* ip);
    void Push(quint32 remote, quint32 lengthAndDirection);
    void Count6(const std::uint8_t* ip, std::uint32_t captured, std::uint32_t wire);
    AddressClass Classify6(const Address6& remote) const;

    AddressClassIndex m_classes;
    tranges6 m_national6;
    tranges6 m_local6;
    CaptureCounters& m_counters;
    // Packets read but not yet counted: their remote addresses are classified together, so that the reads of
    // one lookup overlap those of the next, and each counter is written once for all of them.
    static constexpr std::size_t kQueueSize = 2048;
    static constexpr quint32 kSent = 1u << 31; // beside the length: the packet was sent
    std::array<quint32, kQueueSize> m_queuedAddress;
    std::array<quint32, kQueueSize> m_queuedLength;
    std::size_t m_queued = 0;
    // IPv6 bytes counted since the last CountQueued, in the order of its sums.
    std::array<quint64, 6> m_pending6{};
    Framing m_framing = Framing::None;
    int m_linkType = -1;
    std::vector<quint32> m_own4;
    std::vector<Address6> m_own6;
};

// Classifies every frame of a capture savefile, read through the capture library with the savefile's own link
// type. False, with the library's reason in error, when the file cannot be opened or a read fails.
bool ClassifySavefile(const Pcap& library, const QString& fileName, PacketClassifier& classifier,
                      QString* error = nullptr);

} // namespace tarnivelo::sources
