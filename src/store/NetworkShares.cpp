#include "store/NetworkShares.h"

#include <algorithm>
#include <numeric>

namespace tarnivelo::store {

namespace {

qint64 traffic(const rules::TrafficCounters& all)
{
    return std::max<qint64>(all.download + all.upload, 0);
}

} // namespace

// By the largest remainder: each share is rounded down, then the tenths still missing are given one each to the
// shares that lost most, the first in the list on a tie. An amount below nothing counts as nothing.
QList<int> TrafficShares(const QList<qint64>& amounts)
{
    const qint64 whole = std::accumulate(amounts.cbegin(), amounts.cend(), qint64{0},
                                         [](qint64 sum, qint64 amount) { return sum + std::max<qint64>(amount, 0); });
    QList<int> tenths(amounts.size(), 0);
    if (whole <= 0) {
        return tenths;
    }
    QList<long double> remainders(amounts.size(), 0.0L);
    int given = 0;
    for (qsizetype i = 0; i < amounts.size(); ++i) {
        const long double exact =
            static_cast<long double>(std::max<qint64>(amounts[i], 0)) * 1000.0L / static_cast<long double>(whole);
        tenths[i] = static_cast<int>(exact);
        remainders[i] = exact - tenths[i];
        given += tenths[i];
    }
    QList<qsizetype> order(amounts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return remainders[a] > remainders[b]; });
    for (qsizetype i = 0; given < 1000 && i < order.size(); ++i, ++given) {
        ++tenths[order[i]];
    }
    return tenths;
}

QList<int> MonthShares(const QList<NetworkUsage>& networks)
{
    QList<qint64> amounts;
    for (const NetworkUsage& network : networks) {
        amounts << traffic(network.month.all);
    }
    return TrafficShares(amounts);
}

QList<int> ApplicationShares(const QList<ApplicationUsage>& applications)
{
    QList<qint64> amounts;
    for (const ApplicationUsage& application : applications) {
        amounts << traffic(application.all);
    }
    return TrafficShares(amounts);
}

} // namespace tarnivelo::store
