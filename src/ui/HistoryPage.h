#pragma once

#include "ui/HistoryTableModel.h"

#include <QWidget>

#include <functional>

class QChart;
class QChartView;
class QLabel;
class QPushButton;
class QTableView;

namespace tarnivelo::ui {

class MessageBoxes;

// One page of the history window: the bar chart of download and upload, the table below it, the page's totals
// and "Exportar..." to write the table, or the same periods a row per network, to a CSV file.
class HistoryPage : public QWidget {
    Q_OBJECT

public:
    HistoryPage(HistoryTableModel::Span span, MessageBoxes& boxes, QWidget* parent = nullptr);

    // Reads the page's periods again, a row per period and network.
    using RowsReader = std::function<QList<store::HistoryRow>()>;

    // The rows shown, as `networks` read them (all networks summed, or one network). `byNetwork` gives what
    // "Exportar..." writes in place of the table, the same periods a row per network, so that a spreadsheet can
    // pivot by network; it reads them as the file is written, not at each refresh. Without it, the CSV is the table.
    void setRows(QList<store::HistoryRow> rows, bool split,
                 store::NetworkScope::Kind networks = store::NetworkScope::Kind::All, RowsReader byNetwork = {});
    HistoryTableModel& model() { return *m_model; }
    // What "Exportar..." writes, read now.
    const HistoryTableModel& exported();
    // The chart of the rows given last; drawn now if the page has not been shown since.
    QChart& chart();
    // Whether the chart waits for the page to be shown.
    bool chartDue() const { return m_chartDue; }
    QString totalsText() const;
    // What the "*" of a row means, shown while a row carries it.
    bool estimatedNoteShown() const;
    // Asks where to write; an empty answer writes nothing. Tests answer without a dialog.
    void setPathChooser(std::function<QString()> choose) { m_choosePath = std::move(choose); }
    // The table as CSV to `path`, replacing it whole or not at all; false, after telling the user, when it failed.
    bool exportTo(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Exportar();
    void scrollToNewest();
    void drawChart();

    MessageBoxes& m_boxes;
    HistoryTableModel* m_model = nullptr;
    HistoryTableModel* m_byNetwork = nullptr;
    RowsReader m_readByNetwork;
    QChartView* m_chartView = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_totals = nullptr;
    QLabel* m_estimated = nullptr;
    QPushButton* m_export = nullptr;
    std::function<QString()> m_choosePath;
    bool m_scrollPending = false;
    bool m_chartDue = true;
};

} // namespace tarnivelo::ui
