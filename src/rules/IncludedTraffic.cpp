#include "rules/IncludedTraffic.h"

#include "rules/MonthSoFar.h"

#include <algorithm>
#include <limits>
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

qint64 IncludedTraffic::percentUsed() const
{
    if (bytes <= 0) {
        return 0;
    }
    // In 128 bits, so that used × 100 cannot wrap; the quotient of a damaged count is held within 64 bits.
    __extension__ using Wide = __int128;
    const Wide percent = Wide(used) * 100 / bytes;
    return static_cast<qint64>(
        std::clamp<Wide>(percent, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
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
