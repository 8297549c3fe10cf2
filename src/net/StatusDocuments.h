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

// The same figures in the Prometheus text format, version 0.0.4.
QByteArray StatusMetrics(const rules::TickSnapshot& snapshot);

// The usage history for programs: {"hours": [...], "days": [...], "months": [...]}, each item with its `start`
// (a local ISO date-time with its UTC offset for an hour, a date for a day, the day it began for an accounting month),
// `durationSeconds`, `cost` for a month (under both tariffs) or `timeCost` for an hour or a day, `estimated`, and
// `counted` and `all` as in StatusJson. A list left out (nullopt) is left out of the document.
struct HistoryLists {
    std::optional<QList<store::HistoryRow>> hours;
    std::optional<QList<store::HistoryRow>> days;
    std::optional<QList<store::HistoryRow>> months;
};
QByteArray HistoryJson(const HistoryLists& lists);
// "/history.json": the last 48 hours, the days of the last 60 days and the last 24 accounting months, up to `now`.
QByteArray HistoryDocument(const store::HistoryDatabase& history, const QDateTime& now);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace tarnivelo::net
