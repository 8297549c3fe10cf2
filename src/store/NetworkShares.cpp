#include "store/NetworkShares.h"

#include <algorithm>
#include <numeric>

namespace tarnivelo::store {

namespace {

qint64 traffic(const rules::UsageAmount& amount)
{
    return amount.all.download + amount.all.upload;
}

} // namespace

// By the largest remainder: each share is rounded down, then the tenths still missing are given one each to the
// shares that lost most, the first in the list on a tie.
QList<int> MonthShares(const QList<NetworkUsage>& networks)
{
    const qint64 whole = std::accumulate(networks.cbegin(), networks.cend(), qint64{0},
                                         [](qint64 sum, const NetworkUsage& n) { return sum + traffic(n.month); });
    QList<int> tenths(networks.size(), 0);
    if (whole <= 0) {
        return tenths;
    }
    QList<long double> remainders(networks.size(), 0.0L);
    int given = 0;
    for (qsizetype i = 0; i < networks.size(); ++i) {
        const long double exact = static_cast<long double>(std::max<qint64>(traffic(networks[i].month), 0)) * 1000.0L /
                                  static_cast<long double>(whole);
        tenths[i] = static_cast<int>(exact);
        remainders[i] = exact - tenths[i];
        given += tenths[i];
    }
    QList<qsizetype> order(networks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return remainders[a] > remainders[b]; });
    for (qsizetype i = 0; given < 1000 && i < order.size(); ++i, ++given) {
        ++tenths[order[i]];
    }
    return tenths;
}

} // namespace tarnivelo::store
