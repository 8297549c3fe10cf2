/*
 * Checks the tariff calendar: Easter and the holidays, cheap-rate periods, the hours and days in
 * which traffic is not counted, and the accounting month with its estimates and progress. The
 * fixture's Calendar works on the fixture's own settings and totals, so a test changes a field and
 * the next call sees it. The month is held as one number, year times 12 plus month, together with
 * a reset day; where these give no real date, bounds are empty and estimates are zero. Asking for
 * the economic period also leaves behind the holiday name, a state that later calls can depend on.
 */
#include "rules/Calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnivelo::rules;

namespace {

Moment at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return Moment::fromDate(QDate(y, m, d), QTime(h, min, s));
}

// Each test gets a fresh fixture, so settings do not leak from one test to another. Within a test
// they stay until changed, which several tests below rely on.
class CalendarTest : public ::testing::Test {
protected:
    Settings settings;
    MonthTotals totals;
    // Declared after settings and totals because members are built in declaration order and this
    // one is built from them.
    Calendar calendar{settings, totals};

    // 15 February 2025 to 15 March 2025: a 28-day accounting month.
    void februaryMonth()
    {
        settings.top.diareset = 15;
        // 2025 * 12 + 2. The number names the month in which the accounting month begins, not the
        // one in which it ends.
        totals.mur = 24302;
    }
};

} // namespace

TEST(Easter, Sundays)
{
    const struct {
        int year;
        QDate easter;
    } cases[] = {
        {2024, QDate(2024, 3, 31)}, {2025, QDate(2025, 4, 20)}, {2004, QDate(2004, 4, 11)},
        {2000, QDate(2000, 4, 23)}, {2019, QDate(2019, 4, 21)}, {1818, QDate(1818, 3, 22)}, // earliest possible date
        {2038, QDate(2038, 4, 25)},                                                         // latest possible date
        {1954, QDate(1954, 4, 18)}, // the two exceptions of the simple rule, which would give 25 and 26 April
        {1981, QDate(1981, 4, 19)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EasterSunday(c.year), c.easter) << c.year;
    }
}

// Sweeps the whole range instead of picked years: each result has to be a Sunday from 22 March to
// 25 April, the limits that the table above reaches in 1818 and 2038.
TEST(Easter, EveryYearGivesASundayInSeason)
{
    for (int year = 1; year <= 9999; ++year) {
        const QDate easter = EasterSunday(year);
        // Stops at the first invalid date, since the checks below mean nothing for one.
        ASSERT_TRUE(easter.isValid()) << year;
        // Qt numbers weekdays from Monday as 1, so 7 is Sunday.
        EXPECT_EQ(easter.dayOfWeek(), 7) << year;
        EXPECT_GE(easter, QDate(year, 3, 22)) << year;
        EXPECT_LE(easter, QDate(year, 4, 25)) << year;
    }
    // Years below 1 give an invalid date. QDate itself accepts negative years, so the function has
    // to refuse them.
    EXPECT_FALSE(EasterSunday(0).isValid());
    EXPECT_FALSE(EasterSunday(-5).isValid());
}

// Covers fixed dates, feasts that move with Easter, and days that have no name. In 2025 Easter is
// 20 April: Carnival is 47 days earlier on 4 March, Good Friday 2 days earlier, and Corpus Christi
// 60 days later on 19 June. An invalid date gives an empty name.
TEST(Holidays, Names)
{
    const struct {
        QDate day;
        QString name;
    } cases[] = {
        {QDate(2025, 1, 1), QStringLiteral("Ano Novo")},
        {QDate(2025, 4, 25), QStringLiteral("Dia da Liberdade")},
        {QDate(2025, 5, 1), QStringLiteral("Dia do Trabalhador")},
        {QDate(2025, 6, 10), QStringLiteral("Dia de Portugal e de Camões")},
        {QDate(2025, 8, 15), QStringLiteral("Assunção de Nossa Senhora")},
        {QDate(2025, 10, 5), QStringLiteral("Implantação da República")},
        {QDate(2025, 11, 1), QStringLiteral("Dia de Todos-os-Santos")},
        {QDate(2025, 12, 1), QStringLiteral("Restauração da Independência")},
        {QDate(2025, 12, 8), QStringLiteral("Imaculada Conceição")},
        {QDate(2025, 12, 25), QStringLiteral("Natal")},
        {QDate(2025, 3, 4), QStringLiteral("Terça-feira de Carnaval")},
        {QDate(2025, 4, 18), QStringLiteral("Sexta-Feira Santa")},
        {QDate(2025, 4, 20), QStringLiteral("Domingo de Pascoa")},
        {QDate(2025, 6, 19), QStringLiteral("Corpo de Deus")},
        {QDate(2024, 3, 29), QStringLiteral("Sexta-Feira Santa")},
        // Corpus Christi falls on the national day when Easter is on 11 April; the moveable feast wins.
        {QDate(2004, 6, 10), QStringLiteral("Corpo de Deus")},
        {QDate(2025, 1, 2), QString()},
        {QDate(2025, 3, 5), QString()},
        {QDate(2025, 6, 20), QString()},
        {QDate(2024, 4, 20), QString()}, // 2025's Easter date in another year
        {QDate(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HolidayName(c.day), c.name) << c.day.toString(Qt::ISODate).toStdString();
    }
}

TEST(Holidays, PeriodNameAndMonthIndex)
{
    EXPECT_EQ(PeriodName(true), QStringLiteral("Económico"));
    EXPECT_EQ(PeriodName(false), QStringLiteral("Normal"));
    // 2025 * 12 + 3; the day of the month plays no part. December 2024 is 24300 and January 2025
    // is 24301, so the numbering runs on across the new year.
    EXPECT_EQ(MonthIndex(QDate(2025, 3, 10)), 24303);
    EXPECT_EQ(MonthIndex(QDate(2024, 12, 31)), 24300);
}

// The start hour belongs to the period and the end hour does not: with 21 to 9, 21:00:00 is in and
// 9:00:00 is out. A start later than the end runs over midnight, and equal hours mean the whole
// day. Hours outside the clock go through the same comparison: with 30 to 9, noon is neither from
// 30 on nor before 9, while 8:00 is before 9.
TEST_F(CalendarTest, EconomicPeriodOnWorkingDays)
{
    // Wednesday 12 March 2025 is an ordinary working day.
    const struct {
        quint16 hipeco, hfpeco;
        int h, min, s;
        bool econ;
    } cases[] = {
        {21, 9, 8, 59, 59, true}, {21, 9, 9, 0, 0, false},   {21, 9, 20, 59, 59, false}, {21, 9, 21, 0, 0, true},
        {21, 9, 0, 0, 0, true},   {21, 9, 23, 59, 59, true}, {9, 17, 8, 59, 0, false},   {9, 17, 9, 0, 0, true},
        {9, 17, 16, 59, 0, true}, {9, 17, 17, 0, 0, false},  {5, 5, 12, 0, 0, true},     {5, 5, 4, 0, 0, true},
        {0, 0, 0, 0, 0, true},    {0, 0, 13, 0, 0, true},    {0, 0, 23, 59, 0, true},    {30, 9, 12, 0, 0, false},
        {30, 9, 8, 0, 0, true}, // out-of-range hours from a hand-edited file
    };
    for (const auto& c : cases) {
        settings.tarifario.hipeco = c.hipeco;
        settings.tarifario.hfpeco = c.hfpeco;
        EXPECT_EQ(calendar.IsEconomicPeriod(at(2025, 3, 12, c.h, c.min, c.s)), c.econ)
            << c.hipeco << "/" << c.hfpeco << " at " << c.h << ":" << c.min << ":" << c.s;
        // Guards the table's premise: a holiday would be economic all day and hide what the hours
        // do.
        EXPECT_TRUE(calendar.feriado().isEmpty());
    }
}

TEST_F(CalendarTest, WeekendsAndHolidaysAreEconomicAllDay)
{
    EXPECT_TRUE(calendar.IsEconomicPeriod(at(2025, 3, 15, 12))); // Saturday
    // A weekend is economic without being a holiday, so the name stays empty.
    EXPECT_TRUE(calendar.feriado().isEmpty());
    EXPECT_TRUE(calendar.IsEconomicPeriod(at(2025, 3, 16, 9)));  // Sunday
    // The same hour as on the Sunday above, so the weekday alone makes the difference.
    EXPECT_FALSE(calendar.IsEconomicPeriod(at(2025, 3, 17, 9))); // Monday

    EXPECT_TRUE(calendar.IsEconomicPeriod(at(2025, 4, 25, 12))); // Friday, Freedom Day
    EXPECT_EQ(calendar.feriado(), QStringLiteral("Dia da Liberdade"));
    EXPECT_TRUE(calendar.IsEconomicPeriod(at(2025, 6, 19, 15)));
    EXPECT_EQ(calendar.feriado(), QStringLiteral("Corpo de Deus"));

    // The holiday name belongs to the last moment asked about.
    EXPECT_FALSE(calendar.IsEconomicPeriod(at(2025, 6, 20, 15)));
    EXPECT_TRUE(calendar.feriado().isEmpty());
}

TEST_F(CalendarTest, NoCountWindow)
{
    settings.top.nctp = true;
    // Passed as the connection's start in each row. It stays fixed while the answers change with
    // now, so the window is judged by the present here.
    const Moment friday = at(2025, 3, 14, 12);
    const struct {
        double hinct, hfnct;
        int h, min, s;
        bool counted;
    } cases[] = {
        {2.0, 7.0, 1, 59, 59, true}, // seconds play no part
        {2.0, 7.0, 2, 0, 0, false},       {2.0, 7.0, 6, 59, 59, false},     {2.0, 7.0, 7, 0, 0, true},
        {2.0, 7.0, 12, 0, 0, true},       {22.3, 7.0, 22, 29, 0, true}, // 22.3 is 22:30
        {22.3, 7.0, 22, 30, 0, false},    {22.3, 7.0, 0, 0, 0, false},      {22.3, 7.0, 6, 59, 0, false},
        {22.3, 7.0, 7, 0, 0, true},       {22.3, 7.0, 15, 0, 0, true},      {21.45, 23.59, 21, 44, 0, true},
        {21.45, 23.59, 21, 45, 0, false}, {21.45, 23.59, 23, 58, 0, false}, {21.45, 23.59, 23, 59, 0, true},
        {0.01, 0.29, 0, 0, 0, true},      {0.01, 0.29, 0, 1, 0, false},     {0.01, 0.29, 0, 28, 0, false},
        {0.01, 0.29, 0, 29, 0, true},     {5.0, 5.0, 12, 0, 0, false}, // the whole day is a no-count window
        {5.0, 5.0, 5, 0, 0, false},       {8.2, 8.20, 23, 0, 0, false},
    };
    for (const auto& c : cases) {
        // Turning a bound into minutes needs rounding. In double arithmetic 0.29 * 100 comes out
        // just under 29; cut down to 28, the window would end a minute early and the 0:28 row
        // would be counted.
        settings.top.hinct = c.hinct;
        settings.top.hfnct = c.hfnct;
        const Moment now = at(2025, 3, 14, c.h, c.min, c.s);
        EXPECT_EQ(calendar.IsTrafficCounted(friday, now), c.counted)
            << c.hinct << "-" << c.hfnct << " at " << c.h << ":" << c.min << ":" << c.s;
    }

    // With the window switched off its bounds are ignored, even a pair that would cover the whole
    // day.
    settings.top.nctp = false;
    settings.top.hinct = 5.0;
    settings.top.hfnct = 5.0;
    EXPECT_TRUE(calendar.IsTrafficCounted(friday, friday));
}

TEST_F(CalendarTest, WindowExceptionsOnWeekendsAndHolidays)
{
    settings.top.nctp = true;
    // Equal bounds put every moment inside the window, so whatever is counted below is counted
    // because of an exception.
    settings.top.hinct = 5.0;
    settings.top.hfnct = 5.0;
    const Moment saturday = at(2025, 3, 15, 12);
    const Moment freedomDay = at(2025, 4, 25, 12);
    const Moment thursday = at(2025, 4, 24, 12);

    EXPECT_FALSE(calendar.IsTrafficCounted(saturday, saturday));

    settings.top.exceptfdsfer = true;
    EXPECT_TRUE(calendar.IsTrafficCounted(saturday, saturday));
    // Sunday is exempt as well, also at night.
    EXPECT_TRUE(calendar.IsTrafficCounted(at(2025, 3, 16, 3), at(2025, 3, 16, 3)));
    EXPECT_FALSE(calendar.IsTrafficCounted(thursday, thursday));

    // Called for its side effect, as the result is dropped: it makes Freedom Day the last moment
    // asked about and so sets the holiday name. Keep it ahead of the check below, which expects
    // the holiday exemption.
    calendar.IsEconomicPeriod(freedomDay);
    EXPECT_TRUE(calendar.IsTrafficCounted(freedomDay, freedomDay));
    // Moves the remembered holiday on to an ordinary day, so that the name left from the 25th
    // cannot exempt the Thursday.
    calendar.IsEconomicPeriod(thursday);
    EXPECT_FALSE(calendar.IsTrafficCounted(thursday, thursday));

    // The weekend test looks at the present time even when the window is judged by the start.
    settings.top.hinct = 22.0;
    settings.top.hfnct = 7.0;
    settings.top.nctconsini = true;
    // Inside the 22 to 7 window, so by its start this connection would not be counted. At the
    // present time it is Saturday, and the exemption wins.
    const Moment fridayNight = at(2025, 3, 14, 23);
    EXPECT_TRUE(calendar.IsTrafficCounted(fridayNight, at(2025, 3, 15, 1)));
    settings.top.exceptfdsfer = false;
    // With the exemption off the window decides again, and the start at 23:00 lies in it.
    EXPECT_FALSE(calendar.IsTrafficCounted(fridayNight, at(2025, 3, 15, 1)));
}

// The switch works by whole days: Saturday begins at 0:00 and Monday's first moment is counted
// again. Start and present are the same in the table; the last check separates them.
TEST_F(CalendarTest, NoWeekendTraffic)
{
    settings.top.nctfds = true;
    const struct {
        Moment now;
        bool counted;
    } cases[] = {
        {at(2025, 3, 14, 23, 59, 59), true},  // Friday
        {at(2025, 3, 15, 0), false},          // Saturday
        {at(2025, 3, 16, 23, 59, 59), false}, // Sunday
        {at(2025, 3, 17, 0), true},           // Monday
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar.IsTrafficCounted(c.now, c.now), c.counted) << c.now.formatDate().toStdString();
    }

    // Stronger than the weekend exception of the window.
    settings.top.nctp = true;
    settings.top.exceptfdsfer = true;
    // The window exception would let Saturday count, but the weekend switch still refuses it.
    EXPECT_FALSE(calendar.IsTrafficCounted(cases[1].now, cases[1].now));
    // A weekday start does not matter: the weekend test looks at the present.
    EXPECT_FALSE(calendar.IsTrafficCounted(at(2025, 3, 14, 12), at(2025, 3, 15, 12)));
}

// With nctconsini on, a connection keeps the answer of its start time for as long as it lasts;
// with it off, the answer follows the clock.
TEST_F(CalendarTest, WindowJudgedByConnectionStart)
{
    settings.top.nctp = true;
    settings.top.hinct = 2.0;
    settings.top.hfnct = 7.0;
    const Moment inside = at(2025, 3, 12, 3);
    const Moment outside = at(2025, 3, 12, 1, 30);
    // Alternates between times outside and inside the window, the last one on the next day, so an
    // answer that follows the present would change within the loop.
    const Moment presents[] = {at(2025, 3, 12, 1, 59), at(2025, 3, 12, 4), at(2025, 3, 12, 12), at(2025, 3, 13, 5)};

    settings.top.nctconsini = true;
    for (const Moment& now : presents) {
        EXPECT_FALSE(calendar.IsTrafficCounted(inside, now)) << now.formatTime().toStdString();
        EXPECT_TRUE(calendar.IsTrafficCounted(outside, now)) << now.formatTime().toStdString();
    }

    settings.top.nctconsini = false;
    // The same starts with the switch off give the opposite answers: 4:00 is inside the window,
    // whatever the start, and 12:00 is outside it.
    EXPECT_FALSE(calendar.IsTrafficCounted(outside, presents[1]));
    EXPECT_TRUE(calendar.IsTrafficCounted(inside, presents[2]));
}

TEST_F(CalendarTest, UnreadableWindowBoundsAreSafe)
{
    settings.top.nctp = true;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 3:00 lies inside an ordinary 2 to 7 window, so a counted result below means the window was
    // dropped and not merely missed.
    const Moment now = at(2025, 3, 12, 3);
    // A bound that is not a number leaves no window.
    for (const auto& [s, e] : {std::pair{nan, 7.0}, std::pair{2.0, nan}, std::pair{inf, 7.0}, std::pair{2.0, -inf}}) {
        settings.top.hinct = s;
        settings.top.hfnct = e;
        EXPECT_TRUE(calendar.IsTrafficCounted(now, now)) << s << "-" << e;
    }
    // Out-of-range numbers are still compared as times; they only have to be harmless.
    for (const auto& [s, e] : {std::pair{-3.5, 7.0}, std::pair{1e300, -1e300}, std::pair{99.99, 2.0}}) {
        settings.top.hinct = s;
        settings.top.hfnct = e;
        // The answer is left open on purpose; the call only has to return. Converting a value like
        // 1e300 straight to an integer is undefined in C++, so bounds need limiting before they
        // become minutes.
        calendar.IsTrafficCounted(now, now);
    }
    settings.top.hinct = 2.0;
    settings.top.hfnct = 7.0;
    // The start does not matter while nctconsini is off: the present, 3:00, is inside the window.
    EXPECT_FALSE(calendar.IsTrafficCounted(Moment(nan), now));
    settings.top.nctconsini = true;
    // Now the unreadable start is the time being judged. These calls fix no result and check just
    // that such moments can be processed.
    calendar.IsTrafficCounted(Moment(nan), now);
    calendar.IsTrafficCounted(Moment(inf), Moment(-inf));
    calendar.IsEconomicPeriod(Moment(nan));
}

// The accounting month begins in today's month when today's day has reached the reset day,
// otherwise in the month before. With reset day 20 on 5 January 2025 that is 24301 - 1 = 24300.
// Day 0 is reached at once, and day 40 not even on the 31st.
TEST_F(CalendarTest, SetResetDay)
{
    const struct {
        quint16 day;
        QDate today;
        quint16 mur;
    } cases[] = {
        {15, QDate(2025, 3, 10), 24302}, // the month that began on 15 February
        {15, QDate(2025, 3, 15), 24303}, {15, QDate(2025, 3, 31), 24303}, {0, QDate(2025, 3, 1), 24303},
        {1, QDate(2025, 3, 1), 24303},   {20, QDate(2025, 1, 5), 24300}, // December of the year before
        {40, QDate(2025, 3, 31), 24302},
    };
    for (const auto& c : cases) {
        // Starting values that no row expects, so a call that left either field alone would fail.
        totals.mur = 1;
        settings.top.diareset = 7;
        calendar.SetResetDay(c.day, c.today);
        EXPECT_EQ(totals.mur, c.mur) << c.day << " " << c.today.toString(Qt::ISODate).toStdString();
        // The day is stored as given, including 0 and 40.
        EXPECT_EQ(settings.top.diareset, c.day);
    }
}

// The invariant behind SetResetDay: today is on or after the start and before the next reset. Days
// stop at 28 because later ones are missing from some months, where a bound would be empty.
TEST_F(CalendarTest, SetResetDayKeepsTodayInTheAccountingMonth)
{
    for (quint16 day = 1; day <= 28; ++day) {
        for (const QDate today : {QDate(2025, 1, 1), QDate(2025, 1, 14), QDate(2024, 2, 29), QDate(2025, 12, 31)}) {
            calendar.SetResetDay(day, today);
            // Both bounds are dereferenced below, so the test has to stop if either is empty.
            ASSERT_TRUE(calendar.PeriodStart() && calendar.NextReset());
            EXPECT_LE(*calendar.PeriodStart(), today) << day;
            EXPECT_GT(*calendar.NextReset(), today) << day;
            EXPECT_EQ(calendar.PeriodStart()->day(), day);
        }
    }
}

TEST_F(CalendarTest, AccountingMonthBounds)
{
    const struct {
        // mur reads back as year and month with months from 1: 24302 is February 2025. In the last
        // row 65535 is March 5461, and the month after it, 65536, no longer fits in 16 bits, so
        // the next reset needs a wider type.
        quint16 diareset, mur;
        // Each bound stands alone: with day 31 the February start is missing while the March reset
        // exists. Index 12 would be December of year 0, which QDate lacks, but the January after
        // it is valid.
        std::optional<QDate> start, next;
    } cases[] = {
        {15, 24302, QDate(2025, 2, 15), QDate(2025, 3, 15)},
        {1, 24300, QDate(2024, 12, 1), QDate(2025, 1, 1)},
        {28, 24301, QDate(2025, 1, 28), QDate(2025, 2, 28)},
        {31, 24302, std::nullopt, QDate(2025, 3, 31)}, // no 31 February
        {31, 24303, QDate(2025, 3, 31), std::nullopt}, // no 31 April
        {29, 24289, QDate(2024, 1, 29), QDate(2024, 2, 29)},
        {29, 24290, QDate(2024, 2, 29), QDate(2024, 3, 29)},
        {29, 24302, std::nullopt, QDate(2025, 3, 29)},
        {0, 24303, std::nullopt, std::nullopt},
        {40, 24303, std::nullopt, std::nullopt},
        {65535, 24303, std::nullopt, std::nullopt},
        {10, 0, std::nullopt, std::nullopt}, // never set
        {10, 12, std::nullopt, QDate(1, 1, 10)},
        {10, 65535, QDate(5461, 3, 10), QDate(5461, 4, 10)},
    };
    for (const auto& c : cases) {
        settings.top.diareset = c.diareset;
        totals.mur = c.mur;
        EXPECT_EQ(calendar.PeriodStart(), c.start) << c.diareset << " " << c.mur;
        EXPECT_EQ(calendar.NextReset(), c.next) << c.diareset << " " << c.mur;
    }
}

// The estimate is the amount times the length of the month, divided by the days gone. Parts of a
// day count, so 3.5 days turn 3.0 into 3 * 28 / 3.5 = 24. Anything under one day is taken as one
// day, which keeps the first hours, or a time before the start, from blowing up the result.
TEST_F(CalendarTest, EstimateMonthAmount)
{
    februaryMonth();
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 2, 15, 0)), 70.0); // first day: x × 28
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 2, 15, 23, 59, 59)), 70.0);
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 2, 16, 0)), 70.0);
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 2, 22, 0)), 10.0);
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 3, 1, 0)), 5.0);
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(3.0, at(2025, 2, 18, 12)), 24.0);
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(1.0, at(2025, 2, 10, 0)), 28.0); // before the start: one day
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(0.0, at(2025, 2, 22, 0)), 0.0);

    settings.top.diareset = 0;
    // Without a complete accounting month the estimate is 0, not the amount unchanged.
    EXPECT_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 2, 22, 0)), 0.0);
    settings.top.diareset = 31; // 31 February does not exist
    EXPECT_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 3, 22, 0)), 0.0);
    totals.mur = 0;
    settings.top.diareset = 15;
    EXPECT_EQ(calendar.EstimateMonthAmount(2.5, at(2025, 3, 22, 0)), 0.0);

    // A 31-day month: 1 March to 1 April.
    settings.top.diareset = 1;
    // The length comes from the actual dates: 31 days here, so 2.0 on the first day gives 62.
    totals.mur = 24303;
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.0, at(2025, 3, 1, 6)), 62.0);
    EXPECT_DOUBLE_EQ(calendar.EstimateMonthAmount(2.0, at(2025, 3, 3, 0)), 31.0);
}

// The rows ending in exactly a half tell the rounding rule apart: 10.5 gives 10 and 2.5 gives 2,
// where rounding halves away from zero would give 11 and 3. 3.5 gives 4 under either rule.
// Negative counts mirror positive ones.
TEST_F(CalendarTest, EstimateMonthCountRoundsHalvesToEven)
{
    februaryMonth();
    const struct {
        // On 12 April 56 days have gone in a 28-day month. Elapsed time is not capped at the
        // month's end, so the estimate falls below the count itself: 5 becomes 2.5.
        qint64 n;
        Moment now;
        qint64 estimate;
    } cases[] = {
        {1000, at(2025, 2, 15, 8), 28000}, {1, at(2025, 2, 23, 0), 4}, // 28 / 8 = 3.5
        {9, at(2025, 3, 11, 0), 10},                                   // 252 / 24 = 10.5
        {-9, at(2025, 3, 11, 0), -10},     {3, at(2025, 3, 11, 0), 4}, // 3.5
        {5, at(2025, 4, 12, 0), 2},                                    // 140 / 56 = 2.5, a stale month
        {7, at(2025, 4, 12, 0), 4},                                    // 3.5
        {10, at(2025, 3, 4, 0), 16},                                   // 280 / 17 = 16.47
        {10, at(2025, 3, 3, 0), 18},                                   // 280 / 16 = 17.5
        {0, at(2025, 3, 3, 0), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar.EstimateMonthCount(c.n, c.now), c.estimate)
            << c.n << " " << c.now.formatDate().toStdString();
    }

    settings.top.diareset = 0;
    EXPECT_EQ(calendar.EstimateMonthCount(1000, at(2025, 2, 22)), 0);
    // 30 February does not exist, so there is no month to scale to.
    settings.top.diareset = 30;
    EXPECT_EQ(calendar.EstimateMonthCount(1000, at(2025, 2, 22)), 0);
}

TEST_F(CalendarTest, EstimatesOfGarbageStayDefined)
{
    februaryMonth();
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // The first day multiplies by 28, which would overflow; the result stops at the limit of the
    // type, at either end.
    EXPECT_EQ(calendar.EstimateMonthCount(max, at(2025, 2, 15)), max);
    EXPECT_EQ(calendar.EstimateMonthCount(min, at(2025, 2, 15)), min);
    // max / 28 * 28 is 7 below the maximum, but the nearest double is 2 to the power 63, one above
    // it. Getting max back means the value is limited before it becomes an integer.
    EXPECT_EQ(calendar.EstimateMonthCount(max / 28, at(2025, 2, 15)), max);
    // So much elapsed time leaves an estimate that rounds to zero.
    EXPECT_EQ(calendar.EstimateMonthCount(max, Moment(1e300)), 0);
    calendar.EstimateMonthCount(12345, Moment(std::numeric_limits<double>::quiet_NaN()));
    calendar.EstimateMonthCount(12345, Moment(-std::numeric_limits<double>::infinity()));
    // An amount is a double and can carry NaN through, whereas a count has to settle on some
    // integer.
    EXPECT_TRUE(std::isnan(calendar.EstimateMonthAmount(std::numeric_limits<double>::quiet_NaN(), at(2025, 2, 20))));
    // 5 * 28 / 5 days gone = 28.
    EXPECT_EQ(calendar.EstimateMonthCount(5, at(2025, 2, 20)), 28); // still sound afterwards
}

TEST_F(CalendarTest, PeriodProgress)
{
    februaryMonth();
    const struct {
        Moment now;
        // Eight bits wide, so values outside 0 to 255 wrap: 300 gives 300 - 256 = 44, and -25
        // gives 256 - 25 = 231.
        quint8 percent;
    } cases[] = {
        {at(2025, 2, 15, 0), 0},   {at(2025, 2, 15, 3), 0},   // 0.45 %
        {at(2025, 2, 22, 0), 25},  {at(2025, 2, 18, 12), 12}, // 12.5 rounds to even
        {at(2025, 2, 25, 12), 38},                            // 37.5 rounds to even
        {at(2025, 3, 1, 0), 50},   {at(2025, 3, 14, 23, 59, 59), 100},
        {at(2025, 3, 15, 0), 100}, {at(2025, 3, 22, 0), 125}, // a reset still waiting to be accepted
        {at(2025, 5, 10, 0), 44},                             // 300 %: the low 8 bits
        {at(2025, 2, 8, 0), 231},                             // -25 %: the low 8 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar.PeriodProgress(c.now), c.percent)
            << c.now.formatDate().toStdString() << " " << c.now.formatTime().toStdString();
    }

    // A moment too large or not a number gives 0 and does not take part in the wrapping shown
    // above.
    EXPECT_EQ(calendar.PeriodProgress(Moment(1e300)), 0);
    EXPECT_EQ(calendar.PeriodProgress(Moment(std::numeric_limits<double>::quiet_NaN())), 0);
    calendar.PeriodProgress(Moment(-std::numeric_limits<double>::infinity()));

    settings.top.diareset = 0;
    EXPECT_EQ(calendar.PeriodProgress(at(2025, 3, 1)), 0);
    settings.top.diareset = 29; // 29 February 2025 does not exist
    EXPECT_EQ(calendar.PeriodProgress(at(2025, 3, 1)), 0);
    settings.top.diareset = 15;
    // The highest month number, March 5461. The period still needs its April end, so stepping to
    // the next month must not wrap to 0; 15 / 31 is 48.4%.
    totals.mur = 65535;
    EXPECT_EQ(calendar.PeriodProgress(Moment::fromDate(QDate(5461, 3, 30))), 48); // 15 of 31 days
}
