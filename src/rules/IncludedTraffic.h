#pragma once

#include "rules/Settings.h"
#include "rules/TrafficCounters.h"

#include <QList>
#include <QtGlobal>

namespace tarnivelo::rules {

// The three scopes of the traffic tariff, in the order it prices them.
enum class TrafficScope { Total, National, International };

// One amount of traffic the tariff includes each month, and what the month has used of it.
struct IncludedTraffic {
    TrafficScope scope = TrafficScope::Total;
    qint64 bytes = 0; // included each month
    qint64 used = 0;  // the scope's traffic as the tariff counts it

    // How much of the amount is used, in whole percent rounded down: 80 exactly when the 80% warning is due.
    qint64 percentUsed() const;

    bool operator==(const IncludedTraffic&) const = default;
};

// The scope's traffic as the traffic tariff counts it: its download, plus its upload when trafconsidup is set.
qint64 TariffTraffic(const Options& top, const TrafficCounters& counts, TrafficScope scope);

// The included amounts that are set (0 is none), total, national then international, with what `counts` (the
// month's counted bytes, the open connection taken in) has used of each.
QList<IncludedTraffic> IncludedTrafficOf(const Options& top, const TrafficCounters& counts);

} // namespace tarnivelo::rules
