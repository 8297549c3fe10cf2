#pragma once

#include "ui/NetworksTableModel.h"

#include <QWidget>

class QChart;
class QChartView;
class QLabel;
class QTableView;

namespace tarnivelo::ui {

// "Redes", the history window's page of the accounting month in progress per network: a bar of download and one
// of upload per network, the busiest at the top, over the table of each network's month and the totals.
class NetworksPage : public QWidget {
    Q_OBJECT

public:
    explicit NetworksPage(QWidget* parent = nullptr);

    void setNetworks(QList<store::NetworkUsage> networks);
    NetworksTableModel& model() { return *m_model; }
    // The chart of the networks given last; drawn now if the page has not been shown since.
    QChart& chart();
    QString totalsText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void drawChart();

    NetworksTableModel* m_model = nullptr;
    QChartView* m_chartView = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_totals = nullptr;
    bool m_chartDue = true;
};

} // namespace tarnivelo::ui
