#pragma once

#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"

#include <QString>

namespace tarnivelo::rules {

// Replaces every known %name% by its current value; unknown sequences stay as they are.
QString ExpandPlaceholders(const QString& text, const CurrentConnection& conn, const MonthTotals& totals,
                           const QString& version);

} // namespace tarnivelo::rules
