#include "rules/IncludedTraffic.h"

#include "rules/MonthSoFar.h"

#include <utility>

namespace tarnivelo::rules {

qint64 TariffTraffic(const Options& top, const TrafficCounters& counts, TrafficScope scope)
{
    const qint64 k = top.trafconsidup ? 1 : 0;
    switch (scope) {
    case TrafficScope::National: return SaturatingAdd(counts.downnac, k * counts.upnac);
    case TrafficScope::International: return SaturatingAdd(counts.downint, k * counts.upint);
    case TrafficScope::Total: break;
    }
    return SaturatingAdd(counts.download, k * counts.upload);
}

QList<IncludedTraffic> IncludedTrafficOf(const Options& top, const TrafficCounters& counts)
{
    const std::pair<TrafficScope, qint64> amounts[] = {{TrafficScope::Total, top.trafinctot},
                                                       {TrafficScope::National, top.trafincnac},
                                                       {TrafficScope::International, top.trafincint}};
    QList<IncludedTraffic> result;
    for (const auto& [scope, bytes] : amounts) {
        // A negative amount can only come from a damaged file; like 0, it includes nothing to warn about.
        if (bytes > 0) {
            result.append({scope, bytes, TariffTraffic(top, counts, scope)});
        }
    }
    return result;
}

} // namespace tarnivelo::rules
