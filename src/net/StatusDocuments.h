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
// user sees it). `applications`, the month's as the history has them (the rest last), become
// tarnivelo_month_application_bytes_total, labelled with each application's name as the user sees it: the
// kMetricsApplications busiest, the others summed as application="outras", and the rest as "Outro tráfego", so
// that a sum() over the family is the link's bytes; applications shown under one name are one series. Left out
// when empty.
inline constexpr int kMetricsApplications = 20;
QByteArray StatusMetrics(const rules::TickSnapshot& snapshot, const QList<store::NetworkUsage>& networks = {},
                         const QList<store::ApplicationUsage>& applications = {});

// The usage history for programs: {"hours": [...], "days": [...], "months": [...], "networks": [...]}, each item
// with its `start` (a local ISO date-time with its UTC offset for an hour, a date for a day, the day it began for an
// accounting month), `durationSeconds`, `cost` for a month (under both tariffs) or `timeCost` for an hour or a day,
// `estimated`, and `counted` and `all` as in StatusJson. A month of one network has `timeCost` in place of `cost`:
// the traffic tariff prices the whole month's traffic, not a network's part. Each network has its `name` as the user
// sees it ("(sem nome)" for the usage written before networks were recorded) and the month in progress's
// `durationSeconds`, `timeCost`, `sharePercent` (of the month's whole traffic, one decimal), `counted` and `all`.
// "applications" holds the applications of three periods, {"today": [...], "month": [...], "lastMonth": [...]}
// (the accounting month in progress and the one before), each the busiest first and "Outro tráfego", the link's
// bytes no application is known to have used, last: its `name` as the user sees it, `application` (the desktop id
// or the cgroup's name; "" for the rest), `icon` (a theme's icon name or a file's path; "" for none), `rest`,
// `sharePercent` (of the period's whole traffic, one decimal), and `counted` and `all` with `download` and
// `upload` only. Which program a household member uses is private: it is given only to whoever may see it.
// A list left out (nullopt) is left out of the document.
struct HistoryLists {
    std::optional<QList<store::HistoryRow>> hours;
    std::optional<QList<store::HistoryRow>> days;
    std::optional<QList<store::HistoryRow>> months;
    bool oneNetwork = false; // the lists are of one network
    std::optional<QList<store::NetworkUsage>> networks;
    struct Applications {
        QList<store::ApplicationUsage> today;
        QList<store::ApplicationUsage> month;
        QList<store::ApplicationUsage> lastMonth;
    };
    std::optional<Applications> applications;
};
QByteArray HistoryJson(const HistoryLists& lists);
// The applications of today (`now`'s day), of the accounting month in progress and of the one before, of every
// network or of `scope`'s one.
HistoryLists::Applications ApplicationPeriods(const store::HistoryDatabase& history, const QDateTime& now,
                                              const store::NetworkScope& scope = {});
// "/history.json": the last 48 hours, the days of the last 60 days and the last 24 accounting months, up to `now`,
// of every network summed or, given the name of one as the user sees it, of that network alone; every network
// with its month in progress, the busiest first; and, with `applications`, the applications of those periods
// too. None when the network named is not in the history.
std::optional<QByteArray> HistoryDocument(const store::HistoryDatabase& history, const QDateTime& now,
                                          const std::optional<QString>& network = std::nullopt,
                                          bool applications = false);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace tarnivelo::net
