#pragma once

#include "rules/MonitorSnapshot.h"
#include "ui/HistoryPage.h"

#include <QWidget>

class QTabWidget;

namespace tarnivelo::store {
class HistoryDatabase;
}

namespace tarnivelo::ui {

// "Tarnivelo - Histórico": the usage history in three pages, "Horas" (the last 48 hours), "Dias" (the accounting
// month in progress and the one before it) and "Meses" (the last 24 accounting months).
class Tfhistorico : public QWidget {
    Q_OBJECT

public:
    explicit Tfhistorico(MessageBoxes& boxes, QWidget* parent = nullptr);

    // Reads the history again as of the snapshot's moment, with its reset day and traffic source.
    void Actualizar(const rules::TickSnapshot& snapshot, const store::HistoryDatabase& history);
    void Restore();

    QTabWidget& tabs() const { return *m_tabs; }
    HistoryPage& horas() const { return *m_horas; }
    HistoryPage& dias() const { return *m_dias; }
    HistoryPage& meses() const { return *m_meses; }

private:
    QTabWidget* m_tabs = nullptr;
    HistoryPage* m_horas = nullptr;
    HistoryPage* m_dias = nullptr;
    HistoryPage* m_meses = nullptr;
};

} // namespace tarnivelo::ui
