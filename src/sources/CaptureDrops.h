#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace tarnivelo::sources {

// Packets the kernel dropped because the capture's buffer was full: traffic that was never counted. They are
// added up over every open of the adapter, and each connection says so once on standard error, at its first
// drop, so that a split short of the real traffic does not pass unseen.
class CaptureDrops {
public:
    explicit CaptureDrops(const QString& adapterName) : m_adapterName(adapterName) {}

    // A new open of the adapter: the capture library's figure starts again at 0.
    void Opened() { m_lastSeen = 0; }
    // The capture was closed: whatever opens next is another connection.
    void Closed() { m_connected = false; }
    // The library's figure for the open capture (pcap_stats' ps_drop, a 32-bit count that may wrap), and
    // whether the capture counts a connection now. True when this call wrote the connection's warning.
    bool Seen(quint32 droppedSinceOpen, bool connected);

    // Every drop since the capture thread started.
    quint64 Total() const { return m_total.load(std::memory_order_relaxed); }

private:
    const QString m_adapterName;
    std::atomic<quint64> m_total{0};
    quint32 m_lastSeen = 0;
    bool m_connected = false;
    quint64 m_totalAtConnectionStart = 0;
    bool m_warned = false;
};

} // namespace tarnivelo::sources
