#pragma once

#include "rules/MonitorSnapshot.h"

#include <QByteArray>

namespace tarnivelo::net {

// Every figure of the status page for programs, UTF-8 JSON: bytes as integers, euros as decimals with cents,
// durations in seconds, times as local ISO 8601 without a zone.
QByteArray StatusJson(const rules::TickSnapshot& snapshot);

// The same figures in the Prometheus text format, version 0.0.4.
QByteArray StatusMetrics(const rules::TickSnapshot& snapshot);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace tarnivelo::net
