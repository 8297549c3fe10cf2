#include "store/SystemClock.h"

#include "store/MonitorClock.h"

namespace tarnivelo::store {

namespace {
constexpr qint64 kMsPerMinute = 60'000;

qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}
} // namespace

SystemClock::SystemClock() : SystemClock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

SystemClock::SystemClock(std::function<qint64()> wallMs) : m_wallMs(std::move(wallMs)) {}

QDateTime SystemClock::now() const
{
    const qint64 wallMs = m_wallMs();
    const qint64 minute = floorDiv(wallMs, kMsPerMinute);
    int offset = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_offsetKnown || minute != m_minute) {
            m_offsetSeconds = QDateTime::fromMSecsSinceEpoch(minute * kMsPerMinute, Qt::LocalTime).offsetFromUtc();
            m_minute = minute;
            m_offsetKnown = true;
        }
        offset = m_offsetSeconds;
    }
    // The wall time of the local zone at this moment; only its date and time of day are ever read.
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offset);
}

qint64 SystemClock::monitorMs() const
{
    return MonitorClock();
}

} // namespace tarnivelo::store
