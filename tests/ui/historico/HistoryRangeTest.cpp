/*
 * Checks the arithmetic that turns a date and a reset day into the start of an accounting month,
 * and into the start of the page that also covers the month before. The first test compares chosen
 * dates with a table. The second walks through all of 2026 and compares each day's month start
 * with the one found for the day before.
 */
#include "ui/HistoryRange.h"

#include <gtest/gtest.h>

using tarnivelo::ui::HistoryRange;

namespace {

struct RangeCase {
    const char* what;
    QDate today;
    int diareset;
    QDate first;
};

} // namespace

TEST(HistoryRange, DaysPageStartsOnThePreviousResetDay)
{
    // The cut to a month's length is made afresh for each month. On 4 March 2026 with day 31, the
    // current month began on 28 February, yet the page begins on 31 January, not on the 28th.
    const RangeCase cases[] = {
        {"after the reset day", QDate(2026, 12, 16), 5, QDate(2026, 11, 5)},
        {"on the reset day a new month begins", QDate(2026, 12, 5), 5, QDate(2026, 11, 5)},
        {"the day before the reset day", QDate(2026, 12, 4), 5, QDate(2026, 10, 5)},
        {"across the new year", QDate(2026, 1, 10), 15, QDate(2025, 11, 15)},
        {"no automatic reset: calendar months", QDate(2026, 12, 16), 0, QDate(2026, 11, 1)},
        {"day 31 falls on February's last day", QDate(2026, 3, 4), 31, QDate(2026, 1, 31)},
        {"day 31 in a leap year's February", QDate(2024, 3, 1), 31, QDate(2024, 1, 31)},
        {"a day out of range counts as the month's last", QDate(2026, 5, 10), 40, QDate(2026, 3, 31)},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(HistoryRange::DaysPageStart(c.today, c.diareset), c.first) << c.what;
    }
}

TEST(HistoryRange, EveryDayOfAYearBelongsToTheMonthStartingOnItsLastResetDay)
{
    // Walking day by day, the month start changes exactly on the reset day and never moves back.
    for (const int diareset : {1, 5, 28, 31}) {
        // Seeds the comparison for 1 January, which must still belong to the month begun in
        // December unless the reset falls on the 1st.
        QDate start = HistoryRange::MonthStart(QDate(2025, 12, 31), diareset);
        for (QDate day(2026, 1, 1); day.year() == 2026; day = day.addDays(1)) {
            const QDate now = HistoryRange::MonthStart(day, diareset);
            const int resetDay = std::min(diareset, day.daysInMonth());
            if (day.day() == resetDay) {
                EXPECT_EQ(now, day) << diareset << ' ' << day.toString(Qt::ISODate).toStdString();
            } else {
                EXPECT_EQ(now, start) << diareset << ' ' << day.toString(Qt::ISODate).toStdString();
            }
            EXPECT_LE(now, day);
            start = now;
        }
    }
}
