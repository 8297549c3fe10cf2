#pragma once

#include <QDate>

namespace tarnivelo::ui {

// The days the "Dias" page shows: the accounting month in progress and the one before it, from the earlier reset
// day up to today.
struct HistoryRange {
    QDate first;
    QDate last;

    // `diareset` 0 (no automatic reset) counts calendar months; a reset day the month lacks (31 in April, or a
    // value out of range) falls on the month's last day.
    static HistoryRange DaysPage(const QDate& today, int diareset);
    // The reset day of the accounting month that holds `day`.
    static QDate MonthStart(const QDate& day, int diareset);
};

} // namespace tarnivelo::ui
