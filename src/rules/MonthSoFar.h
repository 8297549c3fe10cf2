#pragma once

#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"
#include "rules/TrafficCounters.h"

namespace tarnivelo::rules {

// The month's figures with the open connection taken in, as every display shows them. Sums saturate: a damaged
// stored total shows as the largest figure everywhere, never as a wrapped negative one in some places only.
struct MonthSoFar {
    quint32 totdur = 0;     // seconds
    double totcusto = 0.0;  // time-tariff cost
    double custotraf = 0.0; // traffic-tariff cost
    TrafficCounters tot;    // counted bytes
    TrafficCounters totc;   // all bytes

    double cost() const { return totcusto + custotraf; }
};

MonthSoFar MonthSoFarOf(const MonthTotals& totals, const CurrentConnection& conn);

// a + b, held at the ends of the range instead of overflowing.
qint64 SaturatingAdd(qint64 a, qint64 b);
TrafficCounters SaturatingAdd(const TrafficCounters& a, const TrafficCounters& b);

} // namespace tarnivelo::rules
