/*
 * Adds the open connection to the month's stored totals, holding integer sums at their limits.
 */
#include "rules/MonthSoFar.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::rules {

qint64 SaturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Only two numbers of the same sign can overflow, so the sign of b tells which end was
        // passed.
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

TrafficCounters SaturatingAdd(const TrafficCounters& a, const TrafficCounters& b)
{
    TrafficCounters sum;
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        sum[i] = SaturatingAdd(a[i], b[i]);
    }
    return sum;
}

MonthSoFar MonthSoFarOf(const MonthTotals& totals, const CurrentConnection& conn)
{
    MonthSoFar month;
    // Copied in both cases and never added to, since the tick's traffic cost already includes the
    // open connection.
    month.custotraf = totals.custotraf;
    if (!conn.connected) {
        month.totdur = totals.totdur;
        month.totcusto = totals.totcusto;
        month.tot = totals.tot;
        month.totc = totals.totc;
        return month;
    }
    // Added in 64 bits, because a 32-bit sum would wrap before the limit could be applied.
    month.totdur = static_cast<quint32>(
        std::min<quint64>(quint64(totals.totdur) + conn.sduracao, std::numeric_limits<quint32>::max()));
    month.totcusto = totals.totcusto + conn.custol;
    month.tot = SaturatingAdd(totals.tot, conn.counted);
    month.totc = SaturatingAdd(totals.totc, conn.c);
    return month;
}

} // namespace tarnivelo::rules
