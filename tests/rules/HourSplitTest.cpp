/*
 * Checks how the traffic, seconds and cost of one tick are shared among the local hours it
 * touches. msAt() builds the ends of the tick, sample() the amount, and SplitByHour() returns one
 * share for each hour, which sumOf() adds up again for comparison with the original. The shares
 * must follow the elapsed time and still add up exactly in bytes and seconds. Daylight saving
 * changes and a zone with a half-hour offset check that hours are those of local time.
 */
#include "rules/HourSplit.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace tarnivelo::rules;

namespace {

// A named zone keeps the results independent of the time zone of the machine running the tests.
const QTimeZone kLisbon("Europe/Lisbon");

qint64 msAt(const QDate& day, const QTime& time, const QTimeZone& zone = kLisbon)
{
    return QDateTime(day, time, zone).toMSecsSinceEpoch();
}

// The trailing "t" prints the zone abbreviation, which alone tells apart the two hours labelled
// 01:00 on the autumn change day.
QString localLabel(qint64 hourStart, const QTimeZone& zone = kLisbon)
{
    return QDateTime::fromSecsSinceEpoch(hourStart, zone).toString(QStringLiteral("yyyy-MM-dd hh:mm t"));
}

UsageAmount sample(qint64 seconds, qint64 bytes, double cost)
{
    UsageAmount a;
    a.seconds = seconds;
    a.cost = cost;
    a.counted.download = bytes;
    // Integer division: amounts below 10 bytes leave this counter at 0, so small samples also
    // cover a zero field beside non-zero ones.
    a.counted.upint = bytes / 10;
    a.all.download = bytes * 2;
    a.all.upload = -bytes; // a source whose counter went back: the share is split as any other
    return a;
}

UsageAmount sumOf(const QList<HourShare>& shares)
{
    UsageAmount total;
    for (const HourShare& s : shares) {
        total += s.amount;
    }
    return total;
}

} // namespace

TEST(HourSplit, TicksAreSplitAtHourAndDayBoundariesInProportionToTheirTime)
{
    const QDate d(2024, 1, 15);
    // Bytes follow the milliseconds on each side, but seconds stay whole. One second split 750/250
    // ms counts as 1 and 0, split 250/750 as 0 and 1, and an even split gives it to the earlier
    // hour. The half-hour case has the same amount as the others, so its length changes only the
    // proportions.
    const struct {
        const char* name;
        qint64 from, to;
        QStringList hours;      // local hours receiving a share
        QList<qint64> download; // counted download of each share
        QList<qint64> seconds;  // connected seconds of each share
    } cases[] = {
        {"inside one hour",
         msAt(d, QTime(10, 20, 0)),
         msAt(d, QTime(10, 20, 1)),
         {"2024-01-15 10:00 WET"},
         {1000},
         {1}},
        {"three quarters before midnight",
         msAt(d, QTime(23, 59, 59, 250)),
         msAt(d.addDays(1), QTime(0, 0, 0, 250)),
         {"2024-01-15 23:00 WET", "2024-01-16 00:00 WET"},
         {750, 250},
         {1, 0}},
        {"a quarter before the hour",
         msAt(d, QTime(10, 59, 59, 750)),
         msAt(d, QTime(11, 0, 0, 750)),
         {"2024-01-15 10:00 WET", "2024-01-15 11:00 WET"},
         {250, 750},
         {0, 1}},
        {"ending exactly on the hour",
         msAt(d, QTime(10, 59, 59)),
         msAt(d, QTime(11, 0, 0)),
         {"2024-01-15 10:00 WET"},
         {1000},
         {1}},
        {"starting exactly on the hour",
         msAt(d, QTime(11, 0, 0)),
         msAt(d, QTime(11, 0, 1)),
         {"2024-01-15 11:00 WET"},
         {1000},
         {1}},
        {"half an hour each side",
         msAt(d, QTime(10, 45, 0)),
         msAt(d, QTime(11, 15, 0)),
         {"2024-01-15 10:00 WET", "2024-01-15 11:00 WET"},
         {500, 500},
         {1, 0}},
        // Spring forward: 01:00 WET becomes 02:00 WEST; the next hour after 00:00 is 02:00.
        {"across the spring change",
         msAt(QDate(2024, 3, 31), QTime(0, 59, 59, 500)),
         msAt(QDate(2024, 3, 31), QTime(2, 0, 0, 500)),
         {"2024-03-31 00:00 WET", "2024-03-31 02:00 WEST"},
         {500, 500},
         {1, 0}},
        // Clock set back by a day, or a gap longer than any tick: all of it where it was read.
        {"backwards",
         msAt(d, QTime(10, 0, 0)),
         msAt(d.addDays(-1), QTime(9, 30, 0)),
         {"2024-01-14 09:00 WET"},
         {1000},
         {1}},
        {"a gap of a day",
         msAt(d, QTime(10, 30, 0)),
         msAt(d.addDays(1), QTime(10, 30, 0)),
         {"2024-01-16 10:00 WET"},
         {1000},
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UsageAmount amount = sample(1, 1000, 0.04);
        const QList<HourShare> shares = SplitByHour(c.from, c.to, amount, kLisbon);
        QStringList hours;
        QList<qint64> download, seconds;
        for (const HourShare& s : shares) {
            hours << localLabel(s.hourStart);
            download << s.amount.counted.download;
            seconds << s.amount.seconds;
        }
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(download, c.download);
        EXPECT_EQ(seconds, c.seconds);
        const UsageAmount total = sumOf(shares);
        EXPECT_EQ(total.counted, amount.counted);
        EXPECT_EQ(total.all, amount.all);
        EXPECT_EQ(total.seconds, amount.seconds);
        // The cost is a double, so its shares may add up with a tiny rounding error; the integer
        // counters above must match exactly.
        EXPECT_NEAR(total.cost, amount.cost, 1e-12);
    }
}

TEST(HourSplit, AwkwardAmountsAddUpToTheByte)
{
    // The tick lasts 1001 ms, 667 before midnight and 334 after, a ratio that divides none of the
    // byte counts below evenly.
    const qint64 from = msAt(QDate(2024, 5, 1), QTime(23, 59, 59, 333));
    const qint64 to = msAt(QDate(2024, 5, 2), QTime(0, 0, 0, 334));
    // sample() doubles the bytes for one of its counters, so the largest count is a third of the
    // qint64 range; the full maximum would overflow there.
    for (qint64 bytes :
         {qint64(1), qint64(7), qint64(999'999'999'999), std::numeric_limits<qint64>::max() / 3, qint64(-12345)}) {
        const UsageAmount amount = sample(3, bytes, 1.0 / 3.0);
        const QList<HourShare> shares = SplitByHour(from, to, amount, kLisbon);
        ASSERT_EQ(shares.size(), 2) << bytes;
        const UsageAmount total = sumOf(shares);
        EXPECT_EQ(total.counted, amount.counted) << bytes;
        EXPECT_EQ(total.all, amount.all) << bytes;
        EXPECT_EQ(total.seconds, 3) << bytes;
        // 667 of the 1001 ms are before midnight: the old day's share is within a unit of 667/1001 of the bytes
        // (beyond what a double can tell apart for the largest counts).
        const double tolerance = std::max(1.0, std::abs(double(bytes)) * 1e-15);
        EXPECT_LE(std::abs(double(shares[0].amount.counted.download) - double(bytes) * 667.0 / 1001.0), tolerance)
            << bytes;
    }
}

TEST(HourSplit, SummerTimeDaysHaveTwentyThreeAndTwentyFiveHours)
{
    const struct {
        QDate day;
        int hours;
    } cases[] = {{QDate(2024, 3, 31), 23}, {QDate(2024, 10, 27), 25}, {QDate(2024, 7, 1), 24}};
    for (const auto& c : cases) {
        const qint64 dayStart = msAt(c.day, QTime(0, 0)) / 1000;
        const qint64 dayEnd = msAt(c.day.addDays(1), QTime(0, 0)) / 1000;
        // One share per hour the day actually had, each for the tick that ends ten minutes into it.
        QSet<qint64> hours;
        // Steps of 1800 seconds end at 10 and 40 minutes past, so each hour is met twice and the
        // set keeps it once. The loop walks elapsed time, not clock labels, so the skipped hour of
        // March never appears and the repeated one of October appears as two different starts.
        for (qint64 t = dayStart + 600; t < dayEnd; t += 1800) {
            const QList<HourShare> shares = SplitByHour((t - 1) * 1000, t * 1000, sample(1, 1, 0), kLisbon);
            // A one-second tick ending at 10 or 40 minutes past never touches an hour boundary,
            // hence a single share.
            ASSERT_EQ(shares.size(), 1);
            EXPECT_EQ(LocalDayOf(shares[0].hourStart, kLisbon), c.day);
            hours.insert(shares[0].hourStart);
        }
        EXPECT_EQ(hours.size(), c.hours) << c.day.toString().toStdString();
    }
}

TEST(HourSplit, TheRepeatedAutumnHourIsTwoHours)
{
    // 02:00 WEST becomes 01:00 WET: the hour from 01:00 to 02:00 happens twice.
    const qint64 lastSummerSecond =
        QDateTime(QDate(2024, 10, 27), QTime(0, 59, 59), QTimeZone::utc()).toMSecsSinceEpoch();
    // The base time is given in UTC because 01:59:59 local is ambiguous on this day. The tick runs
    // from 500 ms before to 500 ms after 01:00 UTC, the moment of the change.
    const QList<HourShare> shares =
        SplitByHour(lastSummerSecond + 500, lastSummerSecond + 1500, sample(2, 100, 0), kLisbon);
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(localLabel(shares[0].hourStart), QStringLiteral("2024-10-27 01:00 WEST"));
    EXPECT_EQ(localLabel(shares[1].hourStart), QStringLiteral("2024-10-27 01:00 WET"));
    EXPECT_EQ(shares[1].hourStart - shares[0].hourStart, 3600);
    EXPECT_EQ(shares[0].amount.counted.download, 50);
}

TEST(HourSplit, HoursFollowLocalTimeInHalfHourZones)
{
    // Kolkata is 5:30 ahead of UTC, so its hours begin at half past a UTC hour. This tick crosses
    // 05:30 UTC: cutting at whole UTC hours would leave it in one piece.
    const QTimeZone kolkata("Asia/Kolkata");
    const qint64 t = QDateTime(QDate(2024, 2, 1), QTime(10, 59, 59, 500), kolkata).toMSecsSinceEpoch();
    const QList<HourShare> shares = SplitByHour(t, t + 1000, sample(1, 10, 0), kolkata);
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(localLabel(shares[0].hourStart, kolkata), QStringLiteral("2024-02-01 10:00 IST"));
    EXPECT_EQ(localLabel(shares[1].hourStart, kolkata), QStringLiteral("2024-02-01 11:00 IST"));
}
