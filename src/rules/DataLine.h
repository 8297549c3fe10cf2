#pragma once

#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"

#include <QString>

namespace tarnivelo::rules {

// The once-a-second summary for subscribers: 15 fields separated by ";", counts from the counted set, numbers
// with "." and no thousands separator. The month figures include the open connection while it is open.
QString BuildDataLine(const CurrentConnection& conn, const MonthTotals& totals);

} // namespace tarnivelo::rules
