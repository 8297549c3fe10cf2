#pragma once

#include "rules/UsageAmount.h"

#include <QDate>
#include <QMap>
#include <QPair>

namespace tarnivelo::store {

// Usage not yet in the history database, per accounting month and hour. The month is counted from the one the
// database is in when the batch is applied: 0 is that month, 1 the one after the next reset, and so on.
struct HistoryBatch {
    struct Entry {
        QDate day;
        rules::UsageAmount amount;
        bool estimated = false;
    };
    using Key = QPair<int, qint64>; // month offset, hour start (seconds since the epoch)

    QMap<Key, Entry> entries;
    int closes = 0;      // month resets within the batch, each after the entries of its month
    qint64 sequence = 0; // the number the database records once the batch is in

    bool isEmpty() const { return entries.isEmpty() && closes == 0; }
    void add(qint64 hourStart, const QDate& day, const rules::UsageAmount& amount, bool estimated = false);
    // Takes in a later batch: its months follow the resets of this one.
    void merge(const HistoryBatch& later);
};

} // namespace tarnivelo::store
