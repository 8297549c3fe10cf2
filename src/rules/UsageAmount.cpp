/*
 * Adds, subtracts and compares the figures of a stretch of time, and takes them from a
 * connection's running counts.
 */
#include "rules/UsageAmount.h"

namespace tarnivelo::rules {

UsageAmount& UsageAmount::operator+=(const UsageAmount& other)
{
    seconds += other.seconds;
    cost += other.cost;
    counted += other.counted;
    all += other.all;
    return *this;
}

bool UsageAmount::isZero() const
{
    // An exact comparison, the cost included: a rounding remainder left by a subtraction already
    // makes it false.
    return *this == UsageAmount{};
}

UsageAmount& UsageAmount::operator-=(const UsageAmount& other)
{
    seconds -= other.seconds;
    cost -= other.cost;
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        // Wrapping, as the counters' own sums do.
        counted[i] = static_cast<qint64>(static_cast<quint64>(counted[i]) - static_cast<quint64>(other.counted[i]));
        all[i] = static_cast<qint64>(static_cast<quint64>(all[i]) - static_cast<quint64>(other.all[i]));
    }
    return *this;
}

UsageAmount UsageAmount::Of(const CurrentConnection& conn)
{
    // Filled by position, so the order must stay that of the fields in UsageAmount.
    return {conn.sduracao, conn.custol, conn.counted, conn.c};
}

} // namespace tarnivelo::rules
