#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace tarnivelo::rules {

// The two clocks the monitor reads: local wall time for tariffs and dates, and the monitor clock (milliseconds
// since boot, never decreasing) for durations. One object gives both, so a test that moves time moves both.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monitorMs() const = 0;
};

} // namespace tarnivelo::rules
