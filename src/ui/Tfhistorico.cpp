#include "ui/Tfhistorico.h"

#include "store/HistoryDatabase.h"
#include "ui/HistoryRange.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnivelo::ui {

Tfhistorico::Tfhistorico(MessageBoxes& boxes, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Tarnivelo - Histórico"));
    setObjectName(QStringLiteral("fhistorico"));
    resize(960, 680);
    m_horas = new HistoryPage(HistoryTableModel::Span::Hours, boxes);
    m_dias = new HistoryPage(HistoryTableModel::Span::Days, boxes);
    m_meses = new HistoryPage(HistoryTableModel::Span::Months, boxes);
    m_tabs = new QTabWidget;
    m_tabs->addTab(m_horas, QStringLiteral("Horas"));
    m_tabs->addTab(m_dias, QStringLiteral("Dias"));
    m_tabs->addTab(m_meses, QStringLiteral("Meses"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
}

void Tfhistorico::Actualizar(const rules::TickSnapshot& snapshot, const store::HistoryDatabase& history)
{
    const bool split = rules::sourceMode(snapshot.settings.top) == rules::SourceMode::Capture;
    const qint64 nowSecs = snapshot.now.toSecsSinceEpoch();
    // Hours starting in the 48 hours up to now: the hour in progress is the last of them.
    m_horas->setRows(history.hours(nowSecs - 48 * 3600 + 1), split);
    m_dias->setRows(history.days(HistoryRange::DaysPageStart(snapshot.now.date(), snapshot.settings.top.diareset)),
                    split);
    m_meses->setRows(history.months(24), split);
}

void Tfhistorico::Restore()
{
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

} // namespace tarnivelo::ui
