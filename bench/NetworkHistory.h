#pragma once

#include "store/HistoryDatabase.h"

#include <QDateTime>
#include <QStringList>

// Ten years of history spread over twenty networks, as a laptop that moves between home, work, cafés and phones
// would leave: every network used every hour of every day, the worst the store can be asked to hold. Each hour is
// written, as the meter writes it, ten days to a transaction; the store trims the hours beyond 60 days as they go,
// so what is kept is 3,650 days and 60 days of hours for each network. The month is reset on the 5th.
namespace networkhistory {

constexpr int kNetworks = 20;

inline QStringList networkNames()
{
    QStringList names;
    for (int n = 0; n < kNetworks; ++n) {
        // Connection names as the system gives them: a Wi-Fi's name, a cable's, a phone's.
        names << (n % 3 == 0   ? QStringLiteral("Wi-Fi Casa %1").arg(n)
                  : n % 3 == 1 ? QStringLiteral("Ligação com fios %1").arg(n)
                               : QStringLiteral("Telemóvel da Ana (%1)").arg(n));
    }
    return names;
}

// An hour of network `n`: the busier networks first, so that the month's order is not the names' order.
inline tarnivelo::rules::UsageAmount anHour(int n, int day)
{
    tarnivelo::rules::UsageAmount hour;
    hour.seconds = 3600;
    hour.cost = 0.01;
    const qint64 scale = kNetworks - n;
    hour.all = {scale * 7'000'000 + day, scale * 400'000,   scale * 2'000'000,
                scale * 100'000,         scale * 5'000'000, scale * 300'000};
    hour.counted = hour.all;
    return hour;
}

inline bool tenYears(tarnivelo::store::HistoryDatabase& db, const QDate& firstDay, int days)
{
    const QStringList names = networkNames();
    qint64 sequence = 0;
    for (int day = 0; day < days; day += 10) {
        tarnivelo::store::HistoryBatch batch;
        batch.sequence = ++sequence;
        for (int d = day; d < day + 10 && d < days; ++d) {
            const QDate date = firstDay.addDays(d);
            if (date.day() == 5) {
                batch.close(date);
            }
            const qint64 midnight = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
            for (int h = 0; h < 24; ++h) {
                for (int n = 0; n < kNetworks; ++n) {
                    batch.add(midnight + h * 3600, date, anHour(n, d), names[n]);
                }
            }
        }
        if (!db.apply(batch)) {
            return false;
        }
    }
    return true;
}

} // namespace networkhistory
