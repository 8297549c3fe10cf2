/*
 * Shows one period's traffic per application as a table under a period choice. The owner hands in
 * the history through setHistory, which keeps a pointer to it and reads at once; a new choice
 * reads again with the same day and scope. Each read replaces the model's rows, and the model's
 * reset then moves the bar delegate to wherever the bar's column now is.
 */
#include "ui/ApplicationsPage.h"

#include "store/HistoryDatabase.h"
#include "ui/HistoryWidgets.h"
#include "ui/ShareBarDelegate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace tarnivelo::ui {

ApplicationsPage::ApplicationsPage(QWidget* parent) : QWidget(parent), m_model(new ApplicationsTableModel(this))
{
    m_periodo = new QComboBox;
    m_periodo->setObjectName(QStringLiteral("cperiodo"));
    m_periodo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The entries must stay in the order of Period, because the index is cast to it here and in
    // read().
    m_periodo->addItems({QStringLiteral("Hoje"), QStringLiteral("Mês em curso"), QStringLiteral("Mês anterior")});
    m_periodo->setCurrentIndex(static_cast<int>(Period::Month));
    auto* label = new QLabel(QStringLiteral("Período:"));
    label->setBuddy(m_periodo);
    connect(m_periodo, &QComboBox::currentIndexChanged, this, &ApplicationsPage::read);

    m_table = NewHistoryTable(m_model);
    // Icons a little larger than the text would have them, and rows tall enough for them.
    const int iconSide = m_table->fontMetrics().height() + 2;
    m_table->setIconSize(QSize(iconSide, iconSide));
    m_table->verticalHeader()->setDefaultSectionSize(iconSide + 6);
    // The view does not own a delegate set for a column, so the table is made its parent to have
    // it deleted.
    m_bar = new ShareBarDelegate(m_table);
    m_barColumn = m_model->barColumn();
    m_table->setItemDelegateForColumn(m_barColumn, m_bar);
    // The bar takes the room the figures leave.
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The bar's column moves as counted traffic comes and goes; its delegate follows it.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The old column is cleared first: when counted traffic appears the bar goes from column 4
        // to 6, and column 4, by then the uploads, would still be drawn as a bar.
        m_table->setItemDelegateForColumn(m_barColumn, nullptr);
        m_barColumn = m_model->barColumn();
        m_table->setItemDelegateForColumn(m_barColumn, m_bar);
    });

    auto* choice = new QHBoxLayout;
    choice->addWidget(label);
    choice->addWidget(m_periodo);
    choice->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(m_table);
}

void ApplicationsPage::setHistory(const store::HistoryDatabase& history, const QDate& today,
                                  const store::NetworkScope& scope)
{
    m_history = &history;
    m_today = today;
    m_scope = scope;
    read();
}

void ApplicationsPage::read()
{
    // The choice can change before any history is given; there is nothing to read then.
    if (!m_history) {
        return;
    }
    switch (static_cast<Period>(m_periodo->currentIndex())) {
    case Period::Today: m_model->setApplications(m_history->applications(m_today, m_today, m_scope)); break;
    // The argument counts accounting months back: 0 is the one in progress, 1 the one before.
    case Period::Month: m_model->setApplications(m_history->monthApplications(0, m_scope)); break;
    case Period::PreviousMonth: m_model->setApplications(m_history->monthApplications(1, m_scope)); break;
    }
}

} // namespace tarnivelo::ui
