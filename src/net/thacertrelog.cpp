/*
 * Asks a time server once and shifts the local clock by the measured offset, through a setter that
 * can be replaced.
 */
#include "net/thacertrelog.h"

namespace tarnivelo::net {

thacertrelog::thacertrelog(QString server, int port, int timeoutMs, ClockSetter setter, QObject* parent)
    : NetJob(parent), m_server(std::move(server)), m_port(port), m_timeout(timeoutMs), m_setter(std::move(setter))
{
    if (!m_setter) {
        m_setter = SetSystemClock;
    }
}

bool thacertrelog::work()
{
    const SntpResult result = QuerySntp(m_server, m_port, m_timeout);
    if (!result.ok) {
        return false;
    }
    // The clock is read after the query, so waiting for it costs no accuracy.
    return m_setter(RealtimeNs() + result.offsetNs);
}

} // namespace tarnivelo::net
