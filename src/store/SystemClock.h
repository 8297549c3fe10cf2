#pragma once

#include "rules/Clock.h"

namespace tarnivelo::store {

// The computer's clocks: local time, and CLOCK_BOOTTIME as the monitor clock.
class SystemClock : public rules::Clock {
public:
    QDateTime now() const override;
    qint64 monitorMs() const override;
};

} // namespace tarnivelo::store
