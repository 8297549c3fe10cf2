/*
 * Finds where accounting months begin, by clamping the reset day into a calendar month and
 * stepping back one month when needed.
 */
#include "ui/HistoryRange.h"

#include <algorithm>

namespace tarnivelo::ui {

namespace {

QDate resetDayIn(int year, int month, int diareset)
{
    const QDate first(year, month, 1);
    const int day = std::clamp(diareset, 1, first.daysInMonth());
    return QDate(year, month, day);
}

} // namespace

QDate HistoryRange::MonthStart(const QDate& day, int diareset)
{
    const QDate here = resetDayIn(day.year(), day.month(), diareset);
    if (day >= here) {
        return here;
    }
    // With reset day 31, 30 March goes back to the last day of February.
    const QDate before = day.addMonths(-1);
    return resetDayIn(before.year(), before.month(), diareset);
}

QDate HistoryRange::DaysPageStart(const QDate& today, int diareset)
{
    const QDate current = MonthStart(today, diareset);
    // The day before a start belongs to the previous accounting month.
    return MonthStart(current.addDays(-1), diareset);
}

} // namespace tarnivelo::ui
