#pragma once

#include "rules/UsageAmount.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>

namespace tarnivelo::store {

// One hour, day or accounting month of the history, as the readers get it.
struct HistoryRow {
    QDateTime start; // local; an hour's start, or midnight of a day or of a month's first day
    bool hourly = false;
    rules::UsageAmount amount;
    bool estimated = false; // built from the log, not measured
    // The network's name, in a row of one network; "" for usage written before networks were recorded.
    QString network;
};

// What the history of one network has for the month in progress.
struct NetworkUsage {
    QString network;
    rules::UsageAmount month;
};

// Whether the history knows `network` (as stored: "" for the rows of no name).
inline bool NetworkListed(const QList<NetworkUsage>& networks, const QString& network)
{
    return std::any_of(networks.cbegin(), networks.cend(),
                       [&](const NetworkUsage& usage) { return usage.network == network; });
}

// A network as the user sees it named: rows written before networks were recorded carry no name.
inline QString NetworkName(const QString& network)
{
    return network.isEmpty() ? QStringLiteral("(sem nome)") : network;
}

// The network a name the user typed or chose stands for: "(sem nome)" is the rows with no name.
inline QString NetworkOfName(const QString& name)
{
    return name == NetworkName({}) ? QString() : name;
}

// Whether some row counted less than all its traffic (a period set not to count). Its readers then show both
// kinds, each under a name that says which, so that one word never stands for two different figures.
inline bool CountedDiffers(const QList<HistoryRow>& rows)
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const HistoryRow& row) { return row.amount.counted != row.amount.all; });
}

// The name of a row's cost: a month's is under both tariffs, "Custo"; an hour's or a day's under the time
// tariff alone, "Custo (tempo)", since the traffic tariff prices a whole month and not its parts.
inline QString CostName(bool month)
{
    return month ? QStringLiteral("Custo") : QStringLiteral("Custo (tempo)");
}

// A figure's name with the kind it is of: "Download (contado)" or "Download (total)".
inline QString KindName(const QString& name, bool counted)
{
    return name + (counted ? QStringLiteral(" (contado)") : QStringLiteral(" (total)"));
}

} // namespace tarnivelo::store
