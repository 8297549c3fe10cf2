#pragma once

#include "ui/HistoryTableModel.h"

#include <QWidget>

#include <functional>
#include <optional>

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

    // The rows shown, as `networks` read them (all networks summed, or one network). `byNetwork`, the same periods
    // read a row per network, is what "Exportar..." writes in place of the table, so that a spreadsheet can pivot
    // by network; without it, the CSV is the table.
    void setRows(QList<store::HistoryRow> rows, bool split,
                 store::NetworkScope::Kind networks = store::NetworkScope::Kind::All,
                 std::optional<QList<store::HistoryRow>> byNetwork = std::nullopt);
    HistoryTableModel& model() { return *m_model; }
    // What "Exportar..." writes.
    const HistoryTableModel& exported() const { return m_exportsByNetwork ? *m_byNetwork : *m_model; }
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
    bool m_exportsByNetwork = false;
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
