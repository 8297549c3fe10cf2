#pragma once

#include "store/ApplicationUsage.h"
#include "store/HistoryRow.h"

#include <QList>

namespace tarnivelo::store {

// Each network's share of the month's traffic (download and upload, every byte), in tenths of a percent, in the
// order given. Rounded so that the shares add up to 100% whenever there was traffic at all, so that the window,
// the terminal and the status page show the same figures and none shows 99.9% in all.
QList<int> MonthShares(const QList<NetworkUsage>& networks);
// The same over any amounts of bytes, in the order given: the shares of applications in a period.
QList<int> TrafficShares(const QList<qint64>& amounts);
// Each application's share of its period's traffic, the rest included, rounded alike.
QList<int> ApplicationShares(const QList<ApplicationUsage>& applications);

} // namespace tarnivelo::store
