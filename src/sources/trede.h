#pragma once

#include "sources/AdapterAddressWatch.h"
#include "sources/AdapterAddresses.h"
#include "sources/AddressRanges.h"
#include "sources/CaptureDrops.h"
#include "sources/InternetRoute.h"
#include "sources/PacketClassifier.h"
#include "store/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct pcap;

namespace tarnivelo::sources {

class Pcap;
class SharedAdapterList;

// The capture thread: reads the range files of the data folder, then captures the adapter's frames and counts
// their IPv4 and IPv6 traffic until it is destroyed. The adapter's addresses are followed while the capture is
// open, as the kernel announces their changes. The adapter "*" is whichever link carries the Internet: the
// capture moves to another link when the Internet does, and its counters go on. An adapter that cannot be opened is
// tried again every second; a capture that fails is closed and reopened. Destruction stops the thread within a moment,
// also while it waits for packets.
class trede {
public:
    // Receives the messages owed for bad lines of the range files, once, from the capture thread; whoever
    // shows them must do so in the main thread.
    using RangeMessages = std::function<void(const QStringList& messages)>;

    // What the classifier reads of a frame: a link header with its tags, an IPv6 header and the first bytes after
    // it, with room to spare.
    static constexpr int SnapshotLength = 256;
    static constexpr int ReadTimeoutMs = 100;
    static constexpr int RetryMs = 1000;
    static constexpr int BufferBytes = 8 * 1024 * 1024;
    // How long the adapter may be without an address before the capture stops counting a connection, and how long
    // an address that left is still taken as the adapter's.
    static constexpr std::chrono::seconds AddressGrace{5};
    static constexpr const char* NationalRangesFile = "rangesnac.txt";
    static constexpr const char* LocalRangesFile = "rangesloc.txt";

    trede(std::shared_ptr<const Pcap> library, const QString& adapterName, const QString& dataFolder,
          SharedAdapterList& adapterList, RangeMessages rangeMessages);
    ~trede();
    trede(const trede&) = delete;
    trede& operator=(const trede&) = delete;

    // downnac, downint, upnac, upint: only grow while the thread lives, also across a reopen.
    const CaptureCounters& Counters() const { return m_counters; }
    // Whether the adapter's capture is open.
    bool CaptureOpen() const { return m_captureOpen.load(std::memory_order_acquire); }
    // Whether the adapter has an IPv4 address or a global IPv6 address while the capture is open; the last of them
    // gone for less than AddressGrace still counts.
    bool Addressed() const { return m_addressed.load(std::memory_order_acquire); }
    // Why the adapter could not be opened the last time it was tried; empty once it opened.
    QString LastOpenError() const;
    // The device captured now, or tried last; for "*", the link that carries the Internet, empty when none does.
    QString Device() const;
    // Packets the kernel dropped from the capture's buffer since the thread started; they were not counted.
    quint64 DroppedPackets() const { return m_drops.Total(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Woken {
        bool stop = false;
        bool news = false;          // the kernel announced a change of addresses or links
        bool captureFailed = false; // the capture's descriptor reported an error or a hang-up
    };

    void Run();
    void LoadRangeFiles();
    // The device to capture now: the adapter, or the Internet's link for "*".
    QString WantedDevice();
    pcap* Open(const QString& device);
    void Close(pcap* capture);
    void FollowAddresses(Clock::time_point now);
    void CheckDrops(pcap* capture);
    // Waits up to ms milliseconds for a stop request, news of addresses, or, when captureFd is not negative, for
    // the capture to be readable.
    Woken Wait(int captureFd, int ms);
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

    const std::shared_ptr<const Pcap> m_library;
    const QString m_adapterName;
    const QString m_dataFolder;
    SharedAdapterList& m_adapterList;
    const RangeMessages m_rangeMessages;

    CaptureCounters m_counters;
    std::atomic<bool> m_captureOpen{false};
    std::atomic<bool> m_addressed{false};
    mutable std::mutex m_errorLock;
    QString m_lastOpenError;
    QString m_device;

    // Filled by the thread before it opens the adapter.
    tranges m_rangesNac;
    tranges m_rangesLoc;
    tranges6 m_rangesNac6;
    tranges6 m_rangesLoc6;
    PacketClassifier m_classifier{m_counters};
    int m_selectableFd = -1;
    // While the capture is open: the adapter's addresses, and those that left it, until AddressGrace after the last
    // of them left.
    std::unique_ptr<AdapterAddressWatch> m_watch;
    std::unique_ptr<InternetRoute> m_route; // for "*" only; made in the thread, whose namespace it asks
    AdapterAddresses m_addresses;
    AdapterAddresses m_leaving;
    Clock::time_point m_leavingUntil;
    bool m_addressMissing = false;
    Clock::time_point m_addressMissingSince;
    CaptureDrops m_drops{m_adapterName};

    std::atomic<bool> m_stop{false};
    store::UniqueFd m_wakeFd;
    std::thread m_thread;
};

} // namespace tarnivelo::sources
