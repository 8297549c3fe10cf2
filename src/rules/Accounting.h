#pragma once

#include "rules/CurrentConnection.h"
#include "rules/Settings.h"

namespace tarnivelo::rules {

// The month's cost under the traffic tariff for six counted totals; 0 when trafbloco is 0 or less.
double TrafficCost(const Options& top, const TrafficCounters& counts);

// Opens the connection record at the tick that first sees the source. `reading` is the source's reading after
// its reset. The speed measurement's tick is kept, so the first measurement spans the gap since the last one.
void BeginConnection(CurrentConnection& conn, const Tariff& tariff, const QString& name, const Moment& now,
                     quint32 currentSecond, const TrafficCounters& reading);

// What a tick's accounting asks the caller to do afterwards.
struct AccountingOutcome {
    bool speedMeasured = false;  // refresh the speed displays
    bool maxvdownRaised = false; // write maxvdown to the settings file
    bool maxvupRaised = false;   // write maxvup to the settings file
};

// One second of an open, counted connection. `counted` is IsTrafficCounted(inicio, now), `reading` the source's
// cumulative reading, `clockMs` the monitor clock in milliseconds.
AccountingOutcome AccountSecond(CurrentConnection& conn, Settings& settings, quint32 currentSecond, bool counted,
                                const TrafficCounters& reading, qint64 clockMs);

} // namespace tarnivelo::rules
