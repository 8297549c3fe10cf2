#include "store/SystemClock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

#include <time.h>

using tarnivelo::store::SystemClock;

namespace {

// Puts the process in a time zone given by rule for one test, and back where it was after.
class TimeZoneRule {
public:
    explicit TimeZoneRule(const char* rule)
        : m_saved(qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt)
    {
        set(rule);
    }
    ~TimeZoneRule()
    {
        if (m_saved) {
            qputenv("TZ", *m_saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    static void set(const char* rule)
    {
        qputenv("TZ", rule);
        tzset();
    }

private:
    std::optional<QByteArray> m_saved;
};

qint64 utcMs(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

QString wall(const QDateTime& local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Portugal's rule: WET in winter, WEST (one hour ahead) from 01:00 UTC of the last Sunday of March to 01:00 UTC
// of the last Sunday of October.
constexpr const char* kPortugal = "WET0WEST,M3.5.0/1,M10.5.0";

} // namespace

TEST(SystemClock, LocalTimeTurnsWithDaylightSavingToTheSecond)
{
    const TimeZoneRule zone(kPortugal);
    struct Case {
        qint64 utc;
        const char* local;
    };
    // In 2026 the clocks go forward on 29 March and back on 25 October.
    const Case cases[] = {
        {utcMs(2026, 3, 29, 0, 59, 59, 900), "2026-03-29 00:59:59"},
        {utcMs(2026, 3, 29, 1, 0, 0), "2026-03-29 02:00:00"},
        {utcMs(2026, 3, 29, 1, 0, 1), "2026-03-29 02:00:01"},
        {utcMs(2026, 10, 25, 0, 59, 59), "2026-10-25 01:59:59"},
        {utcMs(2026, 10, 25, 1, 0, 0), "2026-10-25 01:00:00"},
        {utcMs(2026, 12, 31, 23, 59, 59), "2026-12-31 23:59:59"},
        {utcMs(2027, 1, 1, 0, 0, 0), "2027-01-01 00:00:00"},
    };
    qint64 now = 0;
    const SystemClock clock([&now] { return now; });
    for (const Case& c : cases) {
        now = c.utc;
        EXPECT_EQ(wall(clock.now()), QString::fromLatin1(c.local));
    }
}

TEST(SystemClock, FollowsTheWallClockAtOnceAndANewTimeZoneWithinAMinute)
{
    const TimeZoneRule zone("UTC0");
    qint64 now = utcMs(2026, 6, 1, 12, 0, 10);
    const SystemClock clock([&now] { return now; });
    EXPECT_EQ(wall(clock.now()), QStringLiteral("2026-06-01 12:00:10"));

    // The wall clock set back by hand, within the same minute and to another one.
    now = utcMs(2026, 6, 1, 12, 0, 2);
    EXPECT_EQ(wall(clock.now()), QStringLiteral("2026-06-01 12:00:02"));
    now = utcMs(2026, 5, 31, 23, 30, 0);
    EXPECT_EQ(wall(clock.now()), QStringLiteral("2026-05-31 23:30:00"));

    // The computer moved three hours east: in force at the next minute at the latest.
    TimeZoneRule::set("EAT-3");
    now = utcMs(2026, 5, 31, 23, 31, 0);
    EXPECT_EQ(wall(clock.now()), QStringLiteral("2026-06-01 02:31:00"));
    now = utcMs(2026, 5, 31, 23, 31, 59);
    EXPECT_EQ(wall(clock.now()), QStringLiteral("2026-06-01 02:31:59"));
}

TEST(SystemClock, TheComputersClockGivesTheLocalTimeOfNow)
{
    const SystemClock clock;
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = clock.now();
    const QDateTime after = QDateTime::currentDateTime();
    // Compared as wall times: what the rest of the program reads of it.
    const QDateTime wallNow(now.date(), now.time());
    EXPECT_LE(QDateTime(before.date(), before.time()), wallNow);
    EXPECT_LE(wallNow, QDateTime(after.date(), after.time()));
    EXPECT_GT(clock.monitorMs(), 0);
}
