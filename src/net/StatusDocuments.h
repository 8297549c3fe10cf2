#pragma once

#include "rules/MonitorSnapshot.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryRow.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace tarnivelo::net {

// Every figure of the status page for programs, UTF-8 JSON: bytes as integers, euros as decimals with cents,
// durations in seconds, times as local ISO 8601 without a zone. The month also carries each included amount that
// is set ("included": {"national": {"bytes", "used", "percent"}, ...}, percent whole and rounded down) and the
// budget (null when none).
QByteArray StatusJson(const rules::TickSnapshot& snapshot);

// The same figures in the Prometheus text format, version 0.0.4, and the month's bytes of each network in
// `networks` as the history has them (tarnivelo_month_network_bytes_total, labelled with the network's name as the
// user sees it).
QByteArray StatusMetrics(const rules::TickSnapshot& snapshot, const QList<store::NetworkUsage>& networks = {});

// The usage history for programs: {"hours": [...], "days": [...], "months": [...], "networks": [...]}, each item
// with its `start` (a local ISO date-time with its UTC offset for an hour, a date for a day, the day it began for an
// accounting month), `durationSeconds`, `cost` for a month (under both tariffs) or `timeCost` for an hour or a day,
// `estimated`, and `counted` and `all` as in StatusJson. A month of one network has `timeCost` in place of `cost`:
// the traffic tariff prices the whole month's traffic, not a network's part. Each network has its `name` as the user
// sees it ("(sem nome)" for the usage written before networks were recorded) and the month in progress's
// `durationSeconds`, `timeCost`, `sharePercent` (of the month's whole traffic, one decimal), `counted` and `all`.
// A list left out (nullopt) is left out of the document.
struct HistoryLists {
    std::optional<QList<store::HistoryRow>> hours;
    std::optional<QList<store::HistoryRow>> days;
    std::optional<QList<store::HistoryRow>> months;
    bool oneNetwork = false; // the lists are of one network
    std::optional<QList<store::NetworkUsage>> networks;
};
QByteArray HistoryJson(const HistoryLists& lists);
// "/history.json": the last 48 hours, the days of the last 60 days and the last 24 accounting months, up to `now`,
// of every network summed or, given the name of one as the user sees it, of that network alone; and every network
// with its month in progress, the busiest first. None when the network named is not in the history.
std::optional<QByteArray> HistoryDocument(const store::HistoryDatabase& history, const QDateTime& now,
                                          const std::optional<QString>& network = std::nullopt);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace tarnivelo::net
