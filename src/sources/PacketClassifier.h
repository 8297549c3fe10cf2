#pragma once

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

// Bytes of IPv4 packets the adapter exchanged with national and international addresses. One thread writes,
// any thread reads each counter whole.
struct CaptureCounters {
    std::atomic<quint64> downnac{0};
    std::atomic<quint64> downint{0};
    std::atomic<quint64> upnac{0};
    std::atomic<quint64> upint{0};
};

// The work done for each captured frame: find the IPv4 header behind the link header, and add the packet's
// length to the counter its direction and remote address call for. Traffic with local addresses, traffic of
// other hosts and everything that is not IPv4 is not counted.
class PacketClassifier {
public:
    // Counts into counters; with no ranges every remote address is international.
    explicit PacketClassifier(CaptureCounters& counters);
    // The range lists must be compacted.
    PacketClassifier(const tranges& national, const tranges& local, CaptureCounters& counters);
    void SetRanges(const tranges& national, const tranges& local);

    // Whether frames of this link type (a DLT_ value) can be read. Frames of any other type are all ignored.
    static bool CanRead(int linkType);
    void SetLinkType(int linkType);
    int LinkType() const { return m_linkType; }

    // In host order; 0 counts nothing.
    void SetAdapterAddress(quint32 address) { m_adapterAddress = address; }
    quint32 AdapterAddress() const { return m_adapterAddress; }

    // Counts one frame at once. capturedLength is the part of the frame that was captured: nothing beyond it is
    // read.
    void Classify(const std::uint8_t* frame, std::uint32_t capturedLength);
    // Counts every packet that one call of the capture library's pcap_dispatch hands over, by the end of the call;
    // its result.
    int Dispatch(const Pcap& library, pcap_t* capture);
    // The packet handler of Dispatch, with the classifier as its user data. It may leave packets to be counted
    // by the next CountQueued.
    static void OnPacket(unsigned char* classifier, const ::pcap_pkthdr* header, const unsigned char* frame);
    void CountQueued();

private:
    enum class Framing { None, Ethernet, Cooked, Cooked2, Loopback, LoopbackNetworkOrder, RawIp };

    // The IPv4 header behind the link header, with at least its first 20 bytes captured; null when there is none.
    const std::uint8_t* Ipv4Header(const std::uint8_t* frame, std::uint32_t capturedLength) const;
    void Queue(const std::uint8_t* ip);

    AddressClassIndex m_classes;
    CaptureCounters& m_counters;
    // Packets read but not yet counted: their remote addresses are classified together, so that the reads of
    // one lookup overlap those of the next, and each counter is written once for all of them.
    static constexpr std::size_t kQueueSize = 2048;
    static constexpr quint32 kSent = 1u << 31; // beside the length: the packet was sent
    std::array<quint32, kQueueSize> m_queuedAddress;
    std::array<quint32, kQueueSize> m_queuedLength;
    std::size_t m_queued = 0;
    Framing m_framing = Framing::None;
    int m_linkType = -1;
    quint32 m_adapterAddress = 0;
};

// Classifies every frame of a capture savefile, read through the capture library with the savefile's own link
// type. False, with the library's reason in error, when the file cannot be opened or a read fails.
bool ClassifySavefile(const Pcap& library, const QString& fileName, PacketClassifier& classifier,
                      QString* error = nullptr);

} // namespace tarnivelo::sources
