#pragma once

#include "rules/Clock.h"

#include <functional>
#include <mutex>

namespace tarnivelo::store {

// The computer's clocks: local time, and CLOCK_BOOTTIME as the monitor clock.
//
// Local time is the wall clock read at every call plus the offset of the time zone, which is asked of the C
// library once per minute of the wall clock: asking costs a look at the zone file each time, and the tick asks
// every second. Daylight-saving changes fall on whole minutes, so they are exact; a wall clock set to another
// time is followed at once; a new time zone is followed from the next minute on.
class SystemClock : public rules::Clock {
public:
    SystemClock();
    // Tests: the wall clock as milliseconds since 1970 UTC.
    explicit SystemClock(std::function<qint64()> wallMs);

    QDateTime now() const override;
    qint64 monitorMs() const override;

private:
    std::function<qint64()> m_wallMs;
    mutable std::mutex m_mutex;
    mutable qint64 m_minute = 0;     // the wall clock's minute the offset is for
    mutable int m_offsetSeconds = 0; // local time less UTC in that minute
    mutable bool m_offsetKnown = false;
};

} // namespace tarnivelo::store
