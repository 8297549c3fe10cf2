/*
 * Builds the chart view and the table that the history pages have in common, and empties a chart
 * before it is drawn again.
 */
#include "ui/HistoryWidgets.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLegend>
#include <QTableView>

namespace tarnivelo::ui {

QChartView* NewHistoryChart()
{
    auto* view = new QChartView(new QChart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

// setModel leaves ownership of the model with the caller.
QTableView* NewHistoryTable(QAbstractItemModel* model)
{
    auto* table = new QTableView;
    table->setObjectName(QStringLiteral("tabela"));
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // A line of text and a little room: the default leaves half the table empty on a small screen.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

void ClearHistoryChart(QChart& chart)
{
    chart.removeAllSeries();
    // axes() returns a list of its own, so taking axes off inside the loop is fine. removeAxis
    // hands the axis back to the caller, hence the delete.
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
}

} // namespace tarnivelo::ui
