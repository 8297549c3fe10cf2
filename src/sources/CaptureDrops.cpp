/*
 * Adds up the library's running drop counts over every open and warns once per connection. Opened
 * must come before the first Seen of a new open, or the restart from 0 would pass for a wrap.
 */
#include "sources/CaptureDrops.h"

#include "rules/Logging.h"

namespace tarnivelo::sources {

bool CaptureDrops::Seen(quint32 droppedSinceOpen, bool connected)
{
    // A step from 4294967290 to 4 adds 10.
    const quint32 added = droppedSinceOpen - m_lastSeen; // modulo 2^32, as the library's count wraps
    m_lastSeen = droppedSinceOpen;
    // A separate load and store loses nothing only while a single thread calls Seen.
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
    qCWarning(rules::lcSources).noquote() << QStringLiteral("capture on %1: the system dropped %2 packets of this "
                                                            "connection, which were not counted (later drops are not "
                                                            "reported)")
                                                 .arg(m_adapterName)
                                                 .arg(total - m_totalAtConnectionStart);
    return true;
}

} // namespace tarnivelo::sources
