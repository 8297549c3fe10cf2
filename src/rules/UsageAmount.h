#pragma once

#include "rules/CurrentConnection.h"
#include "rules/TrafficCounters.h"

namespace tarnivelo::rules {

// What a stretch of time added to the month: connected seconds, time-tariff cost and both counter sets, the same
// figures the month totals hold.
struct UsageAmount {
    qint64 seconds = 0;
    double cost = 0.0;
    TrafficCounters counted; // exception periods left out
    TrafficCounters all;     // every byte

    UsageAmount& operator+=(const UsageAmount& other);
    UsageAmount& operator-=(const UsageAmount& other);
    friend UsageAmount operator-(UsageAmount a, const UsageAmount& b) { return a -= b; }
    bool isZero() const;
    bool operator==(const UsageAmount&) const = default;

    // What the connection has counted so far.
    static UsageAmount Of(const CurrentConnection& conn);
};

} // namespace tarnivelo::rules
