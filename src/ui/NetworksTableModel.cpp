/*
 * Presents each network's usage in the month as a row and works out everything derived from the
 * list once, when the list is set. setNetworks fills the shares, the totals and the set of columns
 * inside one model reset, so views never see them out of step. Cells and headers then look their
 * column up in m_columns, since its position depends on whether the counted columns are there.
 */
#include "ui/NetworksTableModel.h"

#include "rules/Formatting.h"
#include "store/NetworkShares.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tarnivelo::ui {

NetworksTableModel::NetworksTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Sets up the columns, so the headers are there before any network is given.
    setNetworks({});
}

void NetworksTableModel::setNetworks(QList<store::NetworkUsage> networks)
{
    beginResetModel();
    m_networks = std::move(networks);
    // Shares are looked up by row number, so they must be worked out again whenever the list
    // changes.
    m_shares = store::MonthShares(m_networks);
    m_totals = {};
    for (const store::NetworkUsage& n : m_networks) {
        m_totals += n.month;
    }
    // One network whose counted traffic differs from all its traffic is enough to add both counted
    // columns for the whole table.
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
        // The seconds are 64-bit and the formatter is given 32 bits. Without the clamp a negative
        // value would wrap round to a huge duration and one too large would lose its upper bits.
        return rules::FormatDuration(
            static_cast<quint32>(std::clamp<qint64>(month.seconds, 0, std::numeric_limits<quint32>::max())));
    case Column::Cost: return rules::FormatMoney(month.cost) + QLatin1Char(' ') + rules::kEuro;
    case Column::DownCounted: return rules::FormatBytes(month.counted.download);
    case Column::UpCounted: return rules::FormatBytes(month.counted.upload);
    case Column::Download: return rules::FormatBytes(month.all.download);
    case Column::Upload: return rules::FormatBytes(month.all.upload);
    case Column::Share: {
        // Shares are whole tenths of a percent: 457 gives 45 and 7, shown as "45.7%", and 5 gives
        // "0.5%". The point is fixed, whatever the locale.
        const int tenths = m_shares.at(row);
        return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10);
    }
    }
    return {};
}

QVariant NetworksTableModel::data(const QModelIndex& index, int role) const
{
    // Past this check the row and column are in range, which the at() calls here and in cellText
    // rely on.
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
    // Sections are checked by hand because headers come without a model index for checkIndex to
    // test.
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
