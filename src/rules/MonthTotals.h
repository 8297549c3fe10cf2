#pragma once

#include "rules/TrafficCounters.h"

#include <QString>

namespace tarnivelo::rules {

struct MonthTotals {
    quint16 mur = 0;        // month index of the accounting month in progress; 0 = never set
    quint32 totdur = 0;     // seconds of the month's finished connections
    double totcusto = 0.0;  // time-tariff cost of the month's finished connections
    TrafficCounters tot;    // counted bytes: totdownload ... totupint
    TrafficCounters totc;   // all bytes: totcdownload ... totcupint
    double custotraf = 0.0; // traffic-tariff cost, recomputed every tick, never stored
    // The warnings already given in this accounting month (their ids, comma-separated); zeroed with the totals,
    // so that each warning is armed again by the month's reset.
    QString avisados;

    bool operator==(const MonthTotals&) const = default;
};

} // namespace tarnivelo::rules
