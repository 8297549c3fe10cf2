/*
 * Converts between calendar dates and times and a fractional count of days. Reading a date or a
 * time back goes through the same rounding to whole milliseconds, so the two halves agree: a value
 * a hair short of midnight moves both to the next day.
 */
#include "rules/Moment.h"

#include <algorithm>
#include <cmath>

namespace tarnivelo::rules {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Whole milliseconds since the epoch, clamped so garbage read from a file cannot overflow.
qint64 toMs(double days)
{
    // NaN would pass through the clamp and has no integer value to convert to; it and the
    // infinities become the epoch itself.
    if (!std::isfinite(days)) {
        return 0;
    }
    const double ms = std::round(days * static_cast<double>(kMsPerDay));
    constexpr double limit = 4.0e17;
    return static_cast<qint64>(std::clamp(ms, -limit, limit));
}
} // namespace

Moment Moment::fromDateTime(const QDateTime& local)
{
    return fromDate(local.date(), local.time());
}

Moment Moment::fromDate(const QDate& date, const QTime& time)
{
    const qint64 day = kEpoch.daysTo(date);
    const qint64 ms = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return Moment(static_cast<double>(day) + static_cast<double>(ms) / static_cast<double>(kMsPerDay));
}

QDate Moment::date() const
{
    const qint64 ms = toMs(m_days);
    qint64 day = ms / kMsPerDay;
    // Division truncates toward zero, so a moment before the epoch needs the day below: -0.25
    // gives day 0, corrected to -1, which is 29-12-1899.
    if (ms % kMsPerDay < 0) {
        --day;
    }
    return kEpoch.addDays(day);
}

QTime Moment::time() const
{
    const qint64 ms = toMs(m_days);
    qint64 rest = ms % kMsPerDay;
    // Matches the step down in date(): for -0.25 the remainder of -6 hours becomes 18:00.
    if (rest < 0) {
        rest += kMsPerDay;
    }
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest));
}

QDateTime Moment::toDateTime() const
{
    return QDateTime(date(), time());
}

bool Moment::isWeekend() const
{
    return date().dayOfWeek() >= 6;
}

QString Moment::formatDate() const
{
    const QDate d = date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString Moment::formatTime() const
{
    const QTime t = time();
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

} // namespace tarnivelo::rules
