#include "ui/NetworksTableModel.h"

#include "rules/Formatting.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tarnivelo::ui {

namespace {

qint64 traffic(const rules::UsageAmount& amount)
{
    return amount.all.download + amount.all.upload;
}

// Each network's share of the month's download and upload, in tenths of a percent, rounded so that the shares add
// up to 100% whenever there was traffic at all (largest remainder): each share is rounded down, then the tenths
// still missing are given one each to the shares that lost most, the busier first on a tie.
QList<int> shares(const QList<store::NetworkUsage>& networks)
{
    const qint64 whole =
        std::accumulate(networks.cbegin(), networks.cend(), qint64{0},
                        [](qint64 sum, const store::NetworkUsage& n) { return sum + traffic(n.month); });
    QList<int> tenths(networks.size(), 0);
    if (whole <= 0) {
        return tenths;
    }
    QList<long double> remainders(networks.size(), 0.0L);
    int given = 0;
    for (qsizetype i = 0; i < networks.size(); ++i) {
        const long double exact = static_cast<long double>(std::max<qint64>(traffic(networks[i].month), 0)) * 1000.0L /
                                  static_cast<long double>(whole);
        tenths[i] = static_cast<int>(exact);
        remainders[i] = exact - tenths[i];
        given += tenths[i];
    }
    QList<qsizetype> order(networks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return remainders[a] > remainders[b]; });
    for (qsizetype i = 0; given < 1000 && i < order.size(); ++i, ++given) {
        ++tenths[order[i]];
    }
    return tenths;
}

} // namespace

NetworksTableModel::NetworksTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    setNetworks({});
}

void NetworksTableModel::setNetworks(QList<store::NetworkUsage> networks)
{
    beginResetModel();
    m_networks = std::move(networks);
    m_shares = shares(m_networks);
    m_totals = {};
    for (const store::NetworkUsage& n : m_networks) {
        m_totals += n.month;
    }
    m_bothKinds = std::any_of(m_networks.cbegin(), m_networks.cend(),
                              [](const store::NetworkUsage& n) { return n.month.counted != n.month.all; });
    m_columns = {Column::Network, Column::Duration, Column::Cost};
    if (m_bothKinds) {
        m_columns << Column::DownCounted << Column::UpCounted;
    }
    m_columns << Column::Download << Column::Upload << Column::Share;
    endResetModel();
}

int NetworksTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_networks.size());
}

int NetworksTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QString NetworksTableModel::cellText(int row, Column column) const
{
    const rules::UsageAmount& month = m_networks.at(row).month;
    switch (column) {
    case Column::Network: return store::NetworkName(m_networks.at(row).network);
    case Column::Duration:
        return rules::FormatDuration(
            static_cast<quint32>(std::clamp<qint64>(month.seconds, 0, std::numeric_limits<quint32>::max())));
    case Column::Cost: return rules::FormatMoney(month.cost) + QLatin1Char(' ') + rules::kEuro;
    case Column::DownCounted: return rules::FormatBytes(month.counted.download);
    case Column::UpCounted: return rules::FormatBytes(month.counted.upload);
    case Column::Download: return rules::FormatBytes(month.all.download);
    case Column::Upload: return rules::FormatBytes(month.all.upload);
    case Column::Share: {
        const int tenths = m_shares.at(row);
        return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10);
    }
    }
    return {};
}

QVariant NetworksTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Column column = m_columns.at(index.column());
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(column == Column::Network ? Qt::AlignLeft | Qt::AlignVCenter
                                                             : Qt::AlignRight | Qt::AlignVCenter);
    }
    return role == Qt::DisplayRole ? QVariant(cellText(index.row(), column)) : QVariant();
}

QVariant NetworksTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size()) {
        return {};
    }
    // All traffic is named as such only beside the counted traffic.
    const auto all = [this](const QString& name) { return m_bothKinds ? store::KindName(name, false) : name; };
    switch (m_columns.at(section)) {
    case Column::Network: return QStringLiteral("Rede");
    case Column::Duration: return QStringLiteral("Tempo ligado");
    case Column::Cost: return store::CostName(false);
    case Column::DownCounted: return store::KindName(QStringLiteral("Download"), true);
    case Column::UpCounted: return store::KindName(QStringLiteral("Upload"), true);
    case Column::Download: return all(QStringLiteral("Download"));
    case Column::Upload: return all(QStringLiteral("Upload"));
    case Column::Share: return QStringLiteral("Parte");
    }
    return {};
}

} // namespace tarnivelo::ui
