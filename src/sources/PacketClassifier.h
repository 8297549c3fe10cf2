#pragma once

#include "sources/AddressClassIndex.h"
#include "sources/AddressRanges.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstdint>

struct pcap_pkthdr;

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

    // capturedLength is the part of the frame that was captured: nothing beyond it is read.
    void Classify(const std::uint8_t* frame, std::uint32_t capturedLength);
    // The capture library's packet handler (pcap_dispatch, pcap_loop), with the classifier as its user data.
    static void OnPacket(unsigned char* classifier, const ::pcap_pkthdr* header, const unsigned char* frame);

private:
    enum class Framing { None, Ethernet, Cooked, Cooked2, Loopback, LoopbackNetworkOrder, RawIp };

    void Count(const std::uint8_t* ip);

    AddressClassIndex m_classes;
    // Received, then sent, each by AddressClass: international, national, local (not counted).
    static constexpr std::size_t kSentSlots = 3;
    std::array<std::atomic<quint64>*, 2 * kSentSlots> m_counterFor;
    std::atomic<quint64> m_uncounted{0};
    Framing m_framing = Framing::None;
    int m_linkType = -1;
    quint32 m_adapterAddress = 0;
};

// Classifies every frame of a capture savefile, read through the capture library with the savefile's own link
// type. False, with the library's reason in error, when the file cannot be opened or a read fails.
bool ClassifySavefile(const Pcap& library, const QString& fileName, PacketClassifier& classifier,
                      QString* error = nullptr);

} // namespace tarnivelo::sources
