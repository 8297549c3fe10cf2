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
    return *this == UsageAmount{};
}

UsageAmount UsageAmount::Growth(const CurrentConnection& before, const CurrentConnection& after)
{
    UsageAmount growth;
    growth.seconds = qint64(after.sduracao) - qint64(before.sduracao);
    growth.cost = after.custol - before.custol;
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        growth.counted[i] =
            static_cast<qint64>(static_cast<quint64>(after.counted[i]) - static_cast<quint64>(before.counted[i]));
        growth.all[i] = static_cast<qint64>(static_cast<quint64>(after.c[i]) - static_cast<quint64>(before.c[i]));
    }
    return growth;
}

} // namespace tarnivelo::rules
