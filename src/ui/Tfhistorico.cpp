/*
 * Shows the stored usage history on tabbed pages, all read from one database as of one moment. A
 * refresh stores the database pointer, the moment, the reset day and the split flag, rebuilds the
 * network list and then reads the pages. Choosing another network runs the same page read over
 * those stored values, so it shows the history as of the last refresh, not of the click. The
 * networks page is fed by the refresh alone.
 */
#include "ui/Tfhistorico.h"

#include "store/HistoryDatabase.h"
#include "ui/HistoryRange.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnivelo::ui {

Tfhistorico::Tfhistorico(MessageBoxes& boxes, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Tarnivelo - Histórico"));
    setObjectName(QStringLiteral("fhistorico"));
    resize(1040, 720);
    m_rede = new QComboBox;
    m_rede->setObjectName(QStringLiteral("crede"));
    m_rede->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Added without item data, so currentData() is invalid for this entry; that is how the other
    // methods tell it from a network.
    m_rede->addItem(QStringLiteral("Todas"));
    m_redeLabel = new QLabel(QStringLiteral("Rede:"));
    m_redeLabel->setBuddy(m_rede);
    // Connected after the first entry is in, as adding to an empty box changes its index.
    connect(m_rede, &QComboBox::currentIndexChanged, this, &Tfhistorico::readPages);
    m_horas = new HistoryPage(HistoryTableModel::Span::Hours, boxes);
    m_dias = new HistoryPage(HistoryTableModel::Span::Days, boxes);
    m_meses = new HistoryPage(HistoryTableModel::Span::Months, boxes);
    m_redes = new NetworksPage;
    m_aplicacoes = new ApplicationsPage;
    m_tabs = new QTabWidget;
    m_tabs->addTab(m_horas, QStringLiteral("Horas"));
    m_tabs->addTab(m_dias, QStringLiteral("Dias"));
    m_tabs->addTab(m_meses, QStringLiteral("Meses"));
    m_tabs->addTab(m_redes, QStringLiteral("Redes"));
    m_tabs->addTab(m_aplicacoes, QStringLiteral("Aplicações"));
    connect(m_tabs, &QTabWidget::currentChanged, this, &Tfhistorico::pageChanged);
    auto* choice = new QHBoxLayout;
    choice->addWidget(m_redeLabel);
    choice->addWidget(m_rede);
    choice->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(m_tabs);
}

void Tfhistorico::Actualizar(const rules::TickSnapshot& snapshot, const store::HistoryDatabase& history)
{
    m_history = &history;
    m_now = snapshot.now;
    m_resetDay = snapshot.settings.top.diareset;
    m_split = rules::sourceMode(snapshot.settings.top) == rules::SourceMode::Capture;
    QList<store::NetworkUsage> networks = history.networks();
    // The list is rebuilt before the pages are read, since they follow its current entry, and is
    // moved away only once this call is done with it.
    fillChoice(networks);
    readPages();
    m_redes->setNetworks(std::move(networks));
}

void Tfhistorico::fillChoice(const QList<store::NetworkUsage>& networks)
{
    // "Todas" has no network: a network that happened to be called so is still one network.
    const QVariant chosen = m_rede->currentData();
    // Clearing and refilling change the index; unblocked, each change would read the pages for a
    // passing choice.
    const QSignalBlocker quiet(m_rede);
    m_rede->clear();
    m_rede->addItem(QStringLiteral("Todas"));
    int keep = 0;
    for (const store::NetworkUsage& n : networks) {
        if (chosen.isValid() && n.network == chosen.toString()) {
            // The count before adding is the index the entry is about to get: 1 for the first
            // network. If none matches, keep stays 0 and the choice falls back to the sum.
            keep = m_rede->count();
        }
        m_rede->addItem(store::NetworkName(n.network), n.network);
    }
    m_rede->setCurrentIndex(keep);
}

void Tfhistorico::readPages()
{
    if (!m_history) {
        return;
    }
    const QVariant chosen = m_rede->currentData();
    // "Todas" shows every network summed, and exports them a row per network, for a spreadsheet to pivot by; those
    // are read only when exported, which a refresh a minute need not pay for.
    const auto read = [&](HistoryPage* page, const auto& rows) {
        if (chosen.isValid()) {
            page->setRows(rows(store::NetworkScope::One(chosen.toString())), m_split, store::NetworkScope::Kind::One);
        } else {
            // The export runs after this method has returned, so it holds its own copy of rows,
            // which in turn captures the pointer and the start by value.
            page->setRows(rows(store::NetworkScope{}), m_split, store::NetworkScope::Kind::All,
                          [rows] { return rows(store::NetworkScope::Each()); });
        }
    };
    // Hours starting in the 48 hours up to now: the hour in progress is the last of them.
    const store::HistoryDatabase* history = m_history;
    // At 12:00:00 sharp the start is 12:00:01 two days before, so the first hour is 13:00 and the
    // last 12:00 today, 48 in all; without the 1 there would be 49.
    const qint64 from = m_now.toSecsSinceEpoch() - 48 * 3600 + 1;
    read(m_horas, [history, from](const store::NetworkScope& scope) { return history->hours(from, scope); });
    const QDate first = HistoryRange::DaysPageStart(m_now.date(), m_resetDay);
    read(m_dias, [history, first](const store::NetworkScope& scope) { return history->days(first, scope); });
    read(m_meses, [history](const store::NetworkScope& scope) { return history->months(24, scope); });
    m_aplicacoes->setHistory(*history, m_now.date(),
                             chosen.isValid() ? store::NetworkScope::One(chosen.toString()) : store::NetworkScope{});
}

void Tfhistorico::pageChanged()
{
    // "Redes" shows every network whatever the choice: the choice is put out of reach there.
    const bool applies = m_tabs->currentWidget() != m_redes;
    m_rede->setEnabled(applies);
    m_redeLabel->setEnabled(applies);
}

void Tfhistorico::Restore()
{
    // show() alone leaves a minimised window minimised.
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

} // namespace tarnivelo::ui
