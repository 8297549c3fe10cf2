#pragma once

#include <QDate>

namespace tarnivelo::ui {

// The accounting months the window's pages show.
struct HistoryRange {
    // The first day the "Dias" page shows: the accounting month in progress and the one before it are shown,
    // from the earlier reset day on. `diareset` 0 (no automatic reset) counts calendar months; a reset day the
    // month lacks (31 in April, or a value out of range) falls on the month's last day.
    static QDate DaysPageStart(const QDate& today, int diareset);
    // The reset day of the accounting month that holds `day`.
    static QDate MonthStart(const QDate& day, int diareset);
};

} // namespace tarnivelo::ui
