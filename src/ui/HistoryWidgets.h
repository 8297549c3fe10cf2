#pragma once

class QAbstractItemModel;
class QChart;
class QChartView;
class QTableView;

namespace tarnivelo::ui {

// The chart and the table every page of the history window shows, alike on each page.
QChartView* NewHistoryChart();
QTableView* NewHistoryTable(QAbstractItemModel* model);
// Takes the series and axes off, to draw the chart anew.
void ClearHistoryChart(QChart& chart);

} // namespace tarnivelo::ui
