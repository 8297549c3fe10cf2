#pragma once

#include "rules/UsageAmount.h"
#include "store/ApplicationLabel.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <tuple>

namespace tarnivelo::store {

// Usage not yet in the history database, per accounting month, hour and network, and the part of it each
// application used. The month is counted from the one the database is in when the batch is applied: 0 is that
// month, 1 the one after the next reset, and so on.
struct HistoryBatch {
    struct Entry {
        QDate day;
        rules::UsageAmount amount;
        bool estimated = false;
    };
    struct Key {
        int month = 0;   // offset
        qint64 hour = 0; // start, seconds since the epoch
        // The connection's name, whole: the log may have had to write some of its characters as "?". Empty for
        // usage of no known network.
        QString network;
        // Empty for the link's own usage; otherwise the application's key (its desktop id, or its cgroup's
        // name), whose entry holds the part of the link's usage that application made: bytes only.
        QString application;
        bool operator<(const Key& other) const
        {
            return std::tie(month, hour, network, application) <
                   std::tie(other.month, other.hour, other.network, other.application);
        }
    };

    QMap<Key, Entry> entries;
    // How the applications of the entries are shown, as they were last named.
    QMap<QString, ApplicationLabel> labels;
    int closes = 0; // month resets within the batch, each after the entries of its month
    // The day each of those resets happened, which is the day its new month starts; a reset whose day is not
    // known (one read back from the log) is an invalid date, and the list may be shorter than `closes`.
    QList<QDate> resetDays;
    // Each month's cost under the traffic tariff as the totals last had it, by month offset as the entries: it
    // depends on the month's whole traffic, so it is replaced, not added to.
    QMap<int, double> trafficCosts;
    qint64 sequence = 0; // the number the database records once the batch is in

    bool isEmpty() const { return entries.isEmpty() && closes == 0; }
    // A month reset on `day`: what is added next belongs to the next accounting month.
    void close(const QDate& day);
    void add(qint64 hourStart, const QDate& day, const rules::UsageAmount& amount, const QString& network,
             bool estimated = false);
    // The part of the link's usage `application` made in the hour.
    void addApplication(qint64 hourStart, const QDate& day, const rules::UsageAmount& amount, const QString& network,
                        const QString& application);
    // Takes in a later batch: its months follow the resets of this one.
    void merge(const HistoryBatch& later);
};

} // namespace tarnivelo::store
