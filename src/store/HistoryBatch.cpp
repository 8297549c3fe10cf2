/*
 * Sums usage in memory per month offset, hour, network and application; the count of resets so far
 * is the current offset, so usage added after a close falls in the next month.
 */
#include "store/HistoryBatch.h"

namespace tarnivelo::store {

void HistoryBatch::add(qint64 hourStart, const QDate& day, const rules::UsageAmount& amount, const QString& network,
                       bool estimated)
{
    Entry& entry = entries[Key{closes, hourStart, network, {}}];
    entry.day = day;
    entry.amount += amount;
    entry.estimated = entry.estimated || estimated;
}

void HistoryBatch::addApplication(qint64 hourStart, const QDate& day, const rules::UsageAmount& amount,
                                  const QString& network, const QString& application)
{
    Entry& entry = entries[Key{closes, hourStart, network, application}];
    entry.day = day;
    entry.amount += amount;
}

void HistoryBatch::merge(const HistoryBatch& later)
{
    for (auto it = later.entries.cbegin(); it != later.entries.cend(); ++it) {
        Entry& entry = entries[Key{closes + it.key().month, it.key().hour, it.key().network, it.key().application}];
        entry.day = it->day;
        entry.amount += it->amount;
        entry.estimated = entry.estimated || it->estimated;
    }
    labels.insert(later.labels);
    for (auto it = later.trafficCosts.cbegin(); it != later.trafficCosts.cend(); ++it) {
        trafficCosts[closes + it.key()] = *it;
    }
    // Pads days not known with invalid dates, so each day's index stays its reset's: with 2 closes
    // but 1 day held, the later batch's first day lands at index 2.
    resetDays.resize(closes);
    resetDays += later.resetDays;
    // Raised last: the offsets above are shifted by the old count.
    closes += later.closes;
}

void HistoryBatch::close(const QDate& day)
{
    resetDays.resize(closes);
    resetDays << day;
    ++closes;
}

} // namespace tarnivelo::store
