#pragma once

#include "store/ApplicationUsage.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

namespace tarnivelo::ui {

// A period's traffic per application, a row each, the busiest first and "Outro tráfego", what no application is
// known to have used, always last whatever its size: the application's icon and name, its traffic, its share of
// the period's traffic, and that share again as a bar. Where a period set not to count makes the counted traffic
// differ from all of it, both are shown, each named, as the history's other tables do.
class ApplicationsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column { Application, DownCounted, UpCounted, Download, Upload, Share, Bar };
    // The share in tenths of a percent (an int), for the bar's delegate.
    static constexpr int ShareRole = Qt::UserRole + 1;

    explicit ApplicationsTableModel(QObject* parent = nullptr);

    void setApplications(QList<store::ApplicationUsage> applications);
    const QList<store::ApplicationUsage>& applications() const { return m_applications; }
    bool bothKinds() const { return m_bothKinds; }
    // The column of the bar, for the view to give it its delegate and the room left.
    int barColumn() const { return static_cast<int>(m_columns.indexOf(Column::Bar)); }

    // How an application's icon, as the history keeps it, is shown: the theme's icon of that name, the picture of
    // a file named by its absolute path, or, where there is neither, an application's generic icon.
    static QIcon iconOf(const QString& icon);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(int row, Column column) const;

    QList<store::ApplicationUsage> m_applications;
    QList<QIcon> m_icons; // a row's each
    QList<int> m_shares;  // each row's share of the traffic, in tenths of a percent
    QList<Column> m_columns;
    bool m_bothKinds = false;
};

} // namespace tarnivelo::ui
