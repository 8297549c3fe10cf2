#include "rules/HourSplit.h"

#include <QDateTime>

#include <algorithm>

namespace tarnivelo::rules {

namespace {

// Longer than this between two ticks, the wall clock was set or the machine slept: when the bytes were measured
// is not known, and spreading them over days would invent a history.
constexpr qint64 kLongestSpanMs = 3600 * 1000;

__extension__ using Wide = __int128;

Wide floorDiv(Wide a, Wide b)
{
    const Wide q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The part of `total` owed to the span's first `upTo` ms of `span`, rounded to the nearest unit. The shares are
// differences of these, so they always add up to the total, and each is within one unit of its exact part.
qint64 cumulative(qint64 total, qint64 upTo, qint64 span)
{
    return static_cast<qint64>(floorDiv(2 * Wide(total) * upTo + span, 2 * Wide(span)));
}

} // namespace

qint64 LocalHourStart(qint64 epochSeconds, const QTimeZone& zone)
{
    const QTime local = QDateTime::fromSecsSinceEpoch(epochSeconds, zone).time();
    return epochSeconds - local.minute() * 60 - local.second();
}

QDate LocalDayOf(qint64 hourStart, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(hourStart, zone).date();
}

QList<HourShare> SplitByHour(qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QTimeZone& zone)
{
    if (toMs - fromMs > kLongestSpanMs) {
        return SpreadOverHours(toMs, toMs, amount, zone);
    }
    return SpreadOverHours(fromMs, toMs, amount, zone);
}

QList<HourShare> SpreadOverHours(qint64 fromMs, qint64 toMs, const UsageAmount& amount, const QTimeZone& zone)
{
    const auto hourOfMs = [&](qint64 ms) { return LocalHourStart(ms >= 0 ? ms / 1000 : (ms - 999) / 1000, zone); };
    const qint64 span = toMs - fromMs;
    if (span <= 0) {
        return {{hourOfMs(toMs), amount}};
    }

    // The stretches of the span in each hour: [hour start, end) in ms from the span's start.
    QList<HourShare> shares;
    QList<qint64> ends;
    qint64 hour = hourOfMs(fromMs);
    qint64 at = fromMs;
    while (at < toMs) {
        qint64 next = LocalHourStart(hour + 3600, zone);
        if (next <= hour) {
            next = hour + 3600;
        }
        const qint64 end = std::min(toMs, next * 1000);
        shares.append(HourShare{hour, {}});
        ends.append(end - fromMs);
        at = end;
        hour = next;
    }

    qint64 previousEnd = 0;
    double costGiven = 0.0;
    for (qsizetype i = 0; i < shares.size(); ++i) {
        const qint64 end = ends[i];
        UsageAmount& part = shares[i].amount;
        part.seconds = cumulative(amount.seconds, end, span) - cumulative(amount.seconds, previousEnd, span);
        for (int c = 0; c < TrafficCounters::Count; ++c) {
            part.counted[c] =
                cumulative(amount.counted[c], end, span) - cumulative(amount.counted[c], previousEnd, span);
            part.all[c] = cumulative(amount.all[c], end, span) - cumulative(amount.all[c], previousEnd, span);
        }
        // The last hour takes what rounding left, so the cost adds up as the counts do.
        part.cost =
            i + 1 == shares.size() ? amount.cost - costGiven : amount.cost * double(end - previousEnd) / double(span);
        costGiven += part.cost;
        previousEnd = end;
    }
    return shares;
}

bool IsRepeatedHour(const QDateTime& hourStart)
{
    const QDateTime before = hourStart.addSecs(-3600);
    return before.date() == hourStart.date() && before.time().hour() == hourStart.time().hour();
}

QString RepeatedHourMark(const QDateTime& hourStart)
{
    return IsRepeatedHour(hourStart) ? QStringLiteral(" (2.ª)") : QString();
}

} // namespace tarnivelo::rules
