#include "ui/NetworksPage.h"

#include "store/HistoryRow.h"
#include "ui/HistoryWidgets.h"
#include "ui/UsageTotalsText.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

namespace tarnivelo::ui {

namespace {

constexpr double kMegabyte = 1048576.0;

} // namespace

NetworksPage::NetworksPage(QWidget* parent) : QWidget(parent), m_model(new NetworksTableModel(this))
{
    m_chartView = NewHistoryChart();
    m_table = NewHistoryTable(m_model);

    m_totals = new QLabel;
    m_totals->setObjectName(QStringLiteral("totais"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chartView, 3);
    layout->addWidget(m_table, 2);
    layout->addWidget(m_totals);
}

void NetworksPage::setNetworks(QList<store::NetworkUsage> networks)
{
    m_model->setNetworks(std::move(networks));
    m_totals->setText(UsageTotalsText(m_model->totals(), m_model->bothKinds(), store::CostName(false)));
    // Out of sight, the chart waits to be shown, as the other pages' do.
    m_chartDue = true;
    if (isVisible()) {
        drawChart();
    }
}

QChart& NetworksPage::chart()
{
    if (m_chartDue) {
        drawChart();
    }
    return *m_chartView->chart();
}

QString NetworksPage::totalsText() const
{
    return m_totals->text();
}

void NetworksPage::showEvent(QShowEvent* event)
{
    if (m_chartDue) {
        drawChart();
    }
    QWidget::showEvent(event);
}

void NetworksPage::drawChart()
{
    m_chartDue = false;
    QChart* chart = m_chartView->chart();
    ClearHistoryChart(*chart);
    // The axis stacks its categories from the bottom up: the busiest, first in the list, goes last, to the top.
    const QList<store::NetworkUsage>& networks = m_model->networks();
    QStringList categories;
    for (auto n = networks.crbegin(); n != networks.crend(); ++n) {
        categories << store::NetworkName(n->network);
    }
    // The bars are all the traffic: beside counted figures in the table, their legend says so.
    const auto name = [this](const QString& kind) {
        return m_model->bothKinds() ? store::KindName(kind, false) : kind;
    };
    auto* download = new QBarSet(name(QStringLiteral("Download")));
    auto* upload = new QBarSet(name(QStringLiteral("Upload")));
    // The colours of the other pages: download green, upload red.
    download->setColor(QColor::fromRgb(0x00A000));
    download->setBorderColor(download->color());
    upload->setColor(QColor::fromRgb(0xD00000));
    upload->setBorderColor(upload->color());
    double top = 0.0;
    for (auto n = networks.crbegin(); n != networks.crend(); ++n) {
        download->append(static_cast<double>(n->month.all.download) / kMegabyte);
        upload->append(static_cast<double>(n->month.all.upload) / kMegabyte);
        top = std::max({top, download->at(download->count() - 1), upload->at(upload->count() - 1)});
    }
    auto* series = new QHorizontalBarSeries;
    series->append(download);
    series->append(upload);
    chart->addSeries(series);
    auto* y = new QBarCategoryAxis;
    y->append(categories);
    auto* x = new QValueAxis;
    x->setTitleText(QStringLiteral("MB"));
    x->setRange(0.0, top > 0.0 ? top : 1.0);
    x->applyNiceNumbers();
    x->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(y);
    series->attachAxis(x);
}

} // namespace tarnivelo::ui
