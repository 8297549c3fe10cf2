#pragma once

#include "rules/UsageAmount.h"

#include <QDate>
#include <QDateTime>

namespace tarnivelo::store {

// One hour, day or accounting month of the history, as the readers get it.
struct HistoryRow {
    QDateTime start; // local; an hour's start, or midnight of a day or of a month's first day
    bool hourly = false;
    rules::UsageAmount amount;
    bool estimated = false; // built from the log, not measured
};

} // namespace tarnivelo::store
