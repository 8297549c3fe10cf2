#include "sources/CaptureDrops.h"

#include "sources/Logging.h"

namespace tarnivelo::sources {

bool CaptureDrops::Seen(quint32 droppedSinceOpen, bool connected)
{
    const quint32 added = droppedSinceOpen - m_lastSeen; // modulo 2^32, as the library's count wraps
    m_lastSeen = droppedSinceOpen;
    const quint64 total = m_total.load(std::memory_order_relaxed) + added;
    m_total.store(total, std::memory_order_relaxed);
    if (connected && !m_connected) {
        // Drops before the connection was there belong to no connection.
        m_totalAtConnectionStart = total - added;
        m_warned = false;
    }
    m_connected = connected;
    if (!connected || m_warned || total == m_totalAtConnectionStart) {
        return false;
    }
    m_warned = true;
    qCWarning(lcSources).noquote() << QStringLiteral("Captura de %1: o sistema descartou %2 pacotes desta ligação, "
                                                     "que não foram contados (mais não serão assinalados).")
                                          .arg(m_adapterName)
                                          .arg(total - m_totalAtConnectionStart);
    return true;
}

} // namespace tarnivelo::sources
