/*
 * Table model of traffic per application, rebuilt whole by setApplications. That call sorts the
 * rows, puts the leftover traffic last, and derives from them the icons, the shares and the list
 * of visible columns. Rows index three parallel lists and sections index the column list, so these
 * must change together inside one model reset. The data and header functions only look up what was
 * prepared there.
 */
#include "ui/ApplicationsTableModel.h"

#include "rules/Formatting.h"
#include "store/HistoryRow.h"
#include "store/NetworkShares.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace tarnivelo::ui {

namespace {

// Download and upload of all traffic, counted or not; both the sort order and the shares rest on
// it.
qint64 traffic(const store::ApplicationUsage& usage)
{
    return usage.all.download + usage.all.upload;
}

} // namespace

ApplicationsTableModel::ApplicationsTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Even before the first data the model has its columns and the row of leftover traffic, so
    // barColumn() gives a real column, 4, to a view being built on it.
    setApplications({});
}

QIcon ApplicationsTableModel::iconOf(const QString& icon)
{
    QIcon found;
    if (QDir::isAbsolutePath(icon)) {
        // A file that is gone, or no picture, would leave the row without an icon: the generic one then.
        if (QFileInfo(icon).isFile()) {
            found = QIcon(icon);
            // Dropped only when it neither lists a size nor draws at 16 pixels, so a picture that
            // reports no sizes but can be drawn is kept.
            if (found.availableSizes().isEmpty() && found.pixmap(16).isNull()) {
                found = {};
            }
        }
    } else if (!icon.isEmpty()) {
        // A theme without this name gives a null icon, which falls through to the generic one
        // below.
        found = QIcon::fromTheme(icon);
    }
    if (!found.isNull()) {
        return found;
    }
    return QIcon::fromTheme(QStringLiteral("application-x-executable"),
                            QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

void ApplicationsTableModel::setApplications(QList<store::ApplicationUsage> applications)
{
    beginResetModel();
    // The history hands them busiest first and the rest last; kept so whatever the source, and the rest always
    // there, at nothing when no traffic is left over, so that an empty period still reads as one.
    store::ApplicationUsage rest;
    rest.rest = true;
    m_applications.clear();
    for (store::ApplicationUsage& usage : applications) {
        if (usage.rest) {
            // Only one such row is kept: were several handed in, the last would replace the
            // others.
            rest = std::move(usage);
        } else {
            m_applications << std::move(usage);
        }
    }
    // Stable, so applications with equal traffic keep the order they came in. The leftover row is
    // added after the sort, which is what keeps it last even when it is the largest.
    std::stable_sort(
        m_applications.begin(), m_applications.end(),
        [](const store::ApplicationUsage& a, const store::ApplicationUsage& b) { return traffic(a) > traffic(b); });
    m_applications << rest;
    m_icons.clear();
    QList<qint64> amounts;
    // The rest is no application and has no icon; an empty one keeps its name in line with the applications'.
    QPixmap nothing(64, 64);
    // A new pixmap's contents are undefined until it is filled.
    nothing.fill(Qt::transparent);
    for (const store::ApplicationUsage& usage : m_applications) {
        m_icons << (usage.rest ? QIcon(nothing) : iconOf(usage.label.icon));
        amounts << traffic(usage);
    }
    m_shares = store::TrafficShares(amounts);
    // One differing row, the leftover one included, is enough to show both kinds for the whole
    // table.
    m_bothKinds = std::any_of(m_applications.cbegin(), m_applications.cend(),
                              [](const store::ApplicationUsage& a) { return a.counted != a.all; });
    m_columns = {Column::Application};
    if (m_bothKinds) {
        m_columns << Column::DownCounted << Column::UpCounted;
    }
    // The bar stays last because the page stretches the last section for it. It is at index 4
    // without the counted columns and at 6 with them.
    m_columns << Column::Download << Column::Upload << Column::Share << Column::Bar;
    // Views and the page react to this by asking for rows and the bar's column again, so each list
    // must be complete by now.
    endResetModel();
}

int ApplicationsTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children in a table, so a valid parent has no rows; the same goes for columns.
    return parent.isValid() ? 0 : static_cast<int>(m_applications.size());
}

int ApplicationsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QString ApplicationsTableModel::cellText(int row, Column column) const
{
    const store::ApplicationUsage& usage = m_applications.at(row);
    switch (column) {
    case Column::Application: return store::ApplicationName(usage);
    case Column::DownCounted: return rules::FormatBytes(usage.counted.download);
    case Column::UpCounted: return rules::FormatBytes(usage.counted.upload);
    case Column::Download: return rules::FormatBytes(usage.all.download);
    case Column::Upload: return rules::FormatBytes(usage.all.upload);
    case Column::Share: {
        // Whole percents and the remaining tenth are split by integer arithmetic: 125 gives
        // "12.5%", 7 gives "0.7%" and 1000 gives "100.0%".
        const int tenths = m_shares.at(row);
        return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10);
    }
    case Column::Bar: return {};
    }
    return {};
}

QVariant ApplicationsTableModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes before the lists are read with at(),
    // which needs a position inside them.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Column column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole: return column == Column::Bar ? QVariant() : QVariant(cellText(index.row(), column));
    case Qt::DecorationRole: return column == Column::Application ? QVariant(m_icons.at(index.row())) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column == Column::Application ? Qt::AlignLeft | Qt::AlignVCenter
                                                                 : Qt::AlignRight | Qt::AlignVCenter);
    // The bar's cell has no text; its delegate gets the number through this role, in the same
    // tenths that the share column prints.
    case ShareRole: return column == Column::Bar ? QVariant(m_shares.at(index.row())) : QVariant();
    default: return {};
    }
}

QVariant ApplicationsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A section comes as a bare number that checkIndex cannot test, so its range is checked here.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size()) {
        return {};
    }
    // All traffic is named as such only beside the counted traffic.
    const auto all = [this](const QString& name) { return m_bothKinds ? store::KindName(name, false) : name; };
    switch (m_columns.at(section)) {
    case Column::Application: return QStringLiteral("Aplicação");
    case Column::DownCounted: return store::KindName(QStringLiteral("Download"), true);
    case Column::UpCounted: return store::KindName(QStringLiteral("Upload"), true);
    case Column::Download: return all(QStringLiteral("Download"));
    case Column::Upload: return all(QStringLiteral("Upload"));
    case Column::Share: return QStringLiteral("Parte");
    case Column::Bar: return QString();
    }
    return {};
}

} // namespace tarnivelo::ui
