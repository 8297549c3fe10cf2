#pragma once

#include "sources/AddressRanges.h"
#include "sources/CaptureDrops.h"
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
// their IPv4 traffic until it is destroyed. An adapter that cannot be opened is tried again every second; a
// capture that fails is closed and reopened. Destruction stops the thread within a moment, also while it
// waits for packets.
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
    // How long the adapter may be without its address before the capture stops counting a connection.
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
    // The adapter's IPv4 address while the capture is open, 0 when it has none or the capture is closed. An
    // address gone for less than AddressGrace is still given.
    quint32 AdapterAddress() const { return m_adapterAddress.load(std::memory_order_acquire); }
    // Why the adapter could not be opened the last time it was tried; empty once it opened.
    QString LastOpenError() const;
    // Packets the kernel dropped from the capture's buffer since the thread started; they were not counted.
    quint64 DroppedPackets() const { return m_drops.Total(); }

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void LoadRangeFiles();
    pcap* Open();
    void Close(pcap* capture);
    void RefreshAddress(Clock::time_point now);
    void SetAddress(quint32 address);
    void CheckDrops(pcap* capture);
    // Waits up to ms milliseconds for a stop request (true) or, when fd is not negative, for it to be readable.
    bool Wait(int fd, int ms, bool* fdFailed = nullptr);
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

    const std::shared_ptr<const Pcap> m_library;
    const QString m_adapterName;
    const QString m_dataFolder;
    SharedAdapterList& m_adapterList;
    const RangeMessages m_rangeMessages;

    CaptureCounters m_counters;
    std::atomic<bool> m_captureOpen{false};
    std::atomic<quint32> m_adapterAddress{0};
    mutable std::mutex m_errorLock;
    QString m_lastOpenError;

    // Filled by the thread before it opens the adapter.
    tranges m_rangesNac;
    tranges m_rangesLoc;
    PacketClassifier m_classifier{m_counters};
    int m_selectableFd = -1;
    bool m_addressMissing = false;
    Clock::time_point m_addressMissingSince;
    CaptureDrops m_drops{m_adapterName};

    std::atomic<bool> m_stop{false};
    store::UniqueFd m_wakeFd;
    std::thread m_thread;
};

} // namespace tarnivelo::sources
