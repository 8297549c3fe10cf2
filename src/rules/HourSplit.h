#pragma once

#include "rules/UsageAmount.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace tarnivelo::rules {

// The share of an amount that falls in one local hour. Hours are named by their start in seconds since the epoch,
// so the repeated hour of the autumn change is two hours, not one.
struct HourShare {
    qint64 hourStart = 0;
    UsageAmount amount;
};

// The start of the local hour holding `epochSeconds`.
qint64 LocalHourStart(qint64 epochSeconds, const QTimeZone& zone);
// The local day an hour belongs to: a day of 23 or 25 hours is still one day.
QDate LocalDayOf(qint64 hourStart, const QTimeZone& zone);

// Whether the local hour starting at `hourStart` is the second pass of a wall-clock hour, as the 01:00 after the
// clocks go back in autumn: the same hour of the same day began an hour earlier.
bool IsRepeatedHour(const QDateTime& hourStart);
// " (2.ª)" after the label of such an hour, so that the night's two 01:00 read apart; empty for any other hour.
QString RepeatedHourMark(const QDateTime& hourStart);

// Spreads what was measured between `fromMs` and `toMs` (milliseconds since the epoch) over the local hours it
// covered, in proportion to the time spent in each. The shares add up exactly to the amount: every second and
// every byte lands in one hour. A span that runs backwards or is longer than any tick (the clock was set) is
// given whole to the hour of `toMs`.
QList<HourShare> SplitByHour(qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QTimeZone& zone);
// The same for a span of any length, such as a whole connection read back from the log.
QList<HourShare> SpreadOverHours(qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QTimeZone& zone);

} // namespace tarnivelo::rules
