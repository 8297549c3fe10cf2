#include "ui/HistoryPage.h"

#include "ui/HistoryWidgets.h"
#include "ui/MessageBoxes.h"
#include "ui/TableCsv.h"
#include "ui/UsageTotalsText.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

namespace tarnivelo::ui {

namespace {

constexpr double kMegabyte = 1048576.0;

struct BarKind {
    const char* name;
    qint64 rules::TrafficCounters::*bytes;
    QRgb colour;
};

// Download green, upload red; international traffic in a darker shade of each.
constexpr BarKind kWhole[] = {{"Download", &rules::TrafficCounters::download, 0xFF00A000},
                              {"Upload", &rules::TrafficCounters::upload, 0xFFD00000}};
constexpr BarKind kSplit[] = {{"Download nacional", &rules::TrafficCounters::downnac, 0xFF00A000},
                              {"Upload nacional", &rules::TrafficCounters::upnac, 0xFFD00000},
                              {"Download internacional", &rules::TrafficCounters::downint, 0xFF005000},
                              {"Upload internacional", &rules::TrafficCounters::upint, 0xFF700000}};

} // namespace

HistoryPage::HistoryPage(HistoryTableModel::Span span, MessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), m_boxes(boxes), m_model(new HistoryTableModel(span, this)),
      m_byNetwork(new HistoryTableModel(span, this))
{
    m_chartView = NewHistoryChart();
    m_table = NewHistoryTable(m_model);

    m_totals = new QLabel;
    m_totals->setObjectName(QStringLiteral("totais"));
    m_estimated = new QLabel(QStringLiteral("* estimado a partir do registo de ligações"));
    m_estimated->setObjectName(QStringLiteral("estimado"));
    m_estimated->hide();
    m_export = new QPushButton(QStringLiteral("Exportar..."));
    m_export->setObjectName(QStringLiteral("bexportar"));
    connect(m_export, &QPushButton::clicked, this, &HistoryPage::Exportar);
    m_choosePath = [this] {
        QFileDialog dialog(this, QStringLiteral("Exportar"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_totals, 1);
    bottom->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chartView, 3);
    layout->addWidget(m_table, 2);
    layout->addWidget(m_estimated);
    layout->addLayout(bottom);
}

bool HistoryPage::estimatedNoteShown() const
{
    return !m_estimated->isHidden();
}

QChart& HistoryPage::chart()
{
    if (m_chartDue) {
        drawChart();
    }
    return *m_chartView->chart();
}

void HistoryPage::setRows(QList<store::HistoryRow> rows, bool split, store::NetworkScope::Kind networks,
                          RowsReader byNetwork)
{
    // A refresh that brings no new row leaves the table where the user scrolled it.
    const int before = m_model->rowCount();
    m_model->setRows(std::move(rows), split, networks);
    m_readByNetwork = std::move(byNetwork);
    m_totals->setText(UsageTotalsText(m_model->totals(), m_model->bothKinds(), m_model->costName()));
    m_estimated->setHidden(!m_model->anyEstimated());
    // A page out of sight draws its chart when it is first shown again: the three charts drawn at once cost the
    // window a good part of its opening.
    m_chartDue = true;
    if (isVisible()) {
        drawChart();
    }
    if (m_model->rowCount() != before) {
        // A page not yet shown has no height to scroll in: it scrolls when it is shown.
        m_scrollPending = true;
        if (isVisible()) {
            QMetaObject::invokeMethod(this, &HistoryPage::scrollToNewest, Qt::QueuedConnection);
        }
    }
}

void HistoryPage::showEvent(QShowEvent* event)
{
    if (m_chartDue) {
        drawChart();
    }
    QWidget::showEvent(event);
    if (m_scrollPending) {
        QMetaObject::invokeMethod(this, &HistoryPage::scrollToNewest, Qt::QueuedConnection);
    }
}

void HistoryPage::scrollToNewest()
{
    m_scrollPending = false;
    m_table->scrollToBottom();
}

QString HistoryPage::totalsText() const
{
    return m_totals->text();
}

void HistoryPage::drawChart()
{
    m_chartDue = false;
    QChart* chart = m_chartView->chart();
    ClearHistoryChart(*chart);
    const QList<store::HistoryRow>& rows = m_model->rows();
    QStringList categories;
    categories.reserve(rows.size());
    QSet<QString> taken;
    for (const store::HistoryRow& row : rows) {
        // The axis gives all rows of one label a single place, and the bars of all but one are lost: a label met
        // again gets trailing blanks, which do not show, so that each row keeps its bar whatever its label.
        QString label = m_model->barLabel(row);
        while (taken.contains(label)) {
            label += QLatin1Char(' ');
        }
        taken.insert(label);
        categories << label;
    }
    auto* series = new QBarSeries;
    double top = 0.0;
    const auto addSets = [&](const auto& kinds) {
        for (const BarKind& kind : kinds) {
            // The bars are all the traffic: beside counted figures in the table, their legend says so.
            const QString name = QString::fromUtf8(kind.name);
            auto* set = new QBarSet(m_model->bothKinds() ? store::KindName(name, false) : name);
            set->setColor(QColor::fromRgba(kind.colour));
            set->setBorderColor(QColor::fromRgba(kind.colour));
            QList<qreal> values;
            values.reserve(rows.size());
            for (const store::HistoryRow& row : rows) {
                values << static_cast<double>(row.amount.all.*kind.bytes) / kMegabyte;
                top = std::max(top, values.back());
            }
            set->append(values);
            series->append(set);
        }
    };
    if (m_model->split()) {
        addSets(kSplit);
    } else {
        addSets(kWhole);
    }
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsAngle(-90);
    // The axis measures a label across even when it stands upright: with up to 48 bars it would cut every one.
    x->setTruncateLabels(false);
    QFont small = x->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    x->setLabelsFont(small);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("MB"));
    y->setRange(0.0, top > 0.0 ? top : 1.0);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

void HistoryPage::Exportar()
{
    const QString path = m_choosePath ? m_choosePath() : QString();
    if (!path.isEmpty()) {
        exportTo(path);
    }
}

const HistoryTableModel& HistoryPage::exported()
{
    if (!m_readByNetwork) {
        return *m_model;
    }
    m_byNetwork->setRows(m_readByNetwork(), m_model->split(), store::NetworkScope::Kind::Each);
    return *m_byNetwork;
}

bool HistoryPage::exportTo(const QString& path)
{
    QSaveFile file(path);
    const QByteArray text = TableCsv(exported()).toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
        return true;
    }
    m_boxes.ShowError(QStringLiteral("Tarnivelo"),
                      QStringLiteral("Não foi possível gravar o ficheiro \"%1\": %2").arg(path, file.errorString()));
    return false;
}

} // namespace tarnivelo::ui
