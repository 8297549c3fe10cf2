#pragma once

#include "store/HistoryRow.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace tarnivelo::ui {

// The accounting month in progress per network, a row each, the busiest first: its connected time, its cost under
// the time tariff (the traffic tariff prices the month's whole traffic, not a network's share of it), its traffic,
// and its share of all the month's traffic. Where a period set not to count makes the counted traffic differ from
// all of it, both are shown, each named, as the history's other tables do.
class NetworksTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column { Network, Duration, Cost, DownCounted, UpCounted, Download, Upload, Share };

    explicit NetworksTableModel(QObject* parent = nullptr);

    void setNetworks(QList<store::NetworkUsage> networks);
    const QList<store::NetworkUsage>& networks() const { return m_networks; }
    bool bothKinds() const { return m_bothKinds; }
    // The month of all the networks together.
    const rules::UsageAmount& totals() const { return m_totals; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(int row, Column column) const;

    QList<store::NetworkUsage> m_networks;
    QList<int> m_shares; // each network's share of the traffic, in tenths of a percent
    QList<Column> m_columns;
    rules::UsageAmount m_totals;
    bool m_bothKinds = false;
};

} // namespace tarnivelo::ui
