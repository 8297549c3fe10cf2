#pragma once

class QAbstractItemModel;
class QChartView;
class QTableView;

namespace tarnivelo::ui {

// The chart and the table every page of the history window shows, alike on each page.
QChartView* NewHistoryChart();
QTableView* NewHistoryTable(QAbstractItemModel* model);

} // namespace tarnivelo::ui
