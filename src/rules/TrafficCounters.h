/*
 * Holds six signed byte totals that can be reached by field name or by index, so that sums and
 * loops treat them alike.
 */
#pragma once

#include <QtGlobal>

#include <array>

namespace tarnivelo::rules {

// Six byte counts, always kept and stored in this order.
struct TrafficCounters {
    qint64 download = 0;
    qint64 upload = 0;
    qint64 downnac = 0;
    qint64 upnac = 0;
    qint64 downint = 0;
    qint64 upint = 0;

    static constexpr int Count = 6;
    // Names[i] names the counter that operator[](i) reaches, so a change of order must be made in
    // both.
    static constexpr std::array<const char*, Count> Names{"download", "upload", "downnac", "upnac", "downint", "upint"};

    qint64& operator[](int i);
    qint64 operator[](int i) const;
    TrafficCounters& operator+=(const TrafficCounters& other);
    friend TrafficCounters operator+(TrafficCounters a, const TrafficCounters& b) { return a += b; }
    bool operator==(const TrafficCounters&) const = default;
};

} // namespace tarnivelo::rules
