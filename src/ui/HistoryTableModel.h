#pragma once

#include "store/HistoryRow.h"
#include "store/NetworkScope.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace tarnivelo::ui {

// One page of the usage history as a table: a row per hour, day or accounting month, oldest first, and a last
// row "Total" with their sum. National and international traffic get columns of their own when the source
// splits them (capture mode); the table then keeps the totals too. Where a period set not to count makes the
// counted traffic differ from all of it, both are shown, each named: "Download (contado)" and "Download (total)".
// Under kCsvRole the figures are plain numbers and the headers name their units, for a spreadsheet. Rows of each
// network apart carry the network's name in a column "Rede" beside their period.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Span { Hours, Days, Months };
    // Download, Upload and the national and international columns are all the traffic; the Counted ones what
    // was counted.
    enum class Column {
        Period,
        Network,
        Download,
        Upload,
        DownCounted,
        UpCounted,
        DownNac,
        UpNac,
        DownInt,
        UpInt,
        Duration,
        Cost
    };

    explicit HistoryTableModel(Span span, QObject* parent = nullptr);

    // `networks` is what the reading took: all networks summed, one of them, or each apart.
    void setRows(QList<store::HistoryRow> rows, bool split,
                 store::NetworkScope::Kind networks = store::NetworkScope::Kind::All);
    const QList<store::HistoryRow>& rows() const { return m_rows; }
    bool split() const { return m_split; }
    // Counted and all traffic differ somewhere in the rows, and both are shown.
    bool bothKinds() const { return m_bothKinds; }
    Span span() const { return m_span; }
    const rules::UsageAmount& totals() const { return m_totals; }
    const QList<Column>& columns() const { return m_columns; }
    // "Custo" for months of all networks, priced under both tariffs; "Custo (tempo)" for the rest.
    QString costName() const;

    // The label of a row's hour, day or month.
    QString periodText(const store::HistoryRow& row) const;
    // Whether a row was built from the log rather than measured: its label carries a "*".
    bool anyEstimated() const;
    // The same, short enough to stand under a bar, and still one of a kind within the page.
    QString barLabel(const store::HistoryRow& row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(const rules::UsageAmount& amount, Column column) const;
    QVariant cellNumber(const rules::UsageAmount& amount, Column column) const;
    QString headerOf(Column column) const;

    Span m_span;
    bool m_split = false;
    bool m_bothKinds = false;
    store::NetworkScope::Kind m_networks = store::NetworkScope::Kind::All;
    QList<store::HistoryRow> m_rows;
    QList<Column> m_columns;
    rules::UsageAmount m_totals;
};

} // namespace tarnivelo::ui
