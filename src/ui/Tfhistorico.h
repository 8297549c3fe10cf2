#pragma once

#include "rules/MonitorSnapshot.h"
#include "ui/ApplicationsPage.h"
#include "ui/HistoryPage.h"
#include "ui/NetworksPage.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QTabWidget;

namespace tarnivelo::store {
class HistoryDatabase;
}

namespace tarnivelo::ui {

// "Tarnivelo - Histórico": the usage history in five pages, "Horas" (the last 48 hours), "Dias" (the accounting
// month in progress and the one before it), "Meses" (the last 24 accounting months), "Redes" (the month in
// progress per network) and "Aplicações" (a period's traffic per application). "Rede:" above them chooses what all
// but "Redes" show: "Todas", every network summed, or one network, the busiest first in the list.
class Tfhistorico : public QWidget {
    Q_OBJECT

public:
    explicit Tfhistorico(MessageBoxes& boxes, QWidget* parent = nullptr);

    // Reads the history again as of the snapshot's moment, with its reset day and traffic source. The window
    // reads `history` again when another network is chosen or a page is exported, until the next call: its owner
    // keeps it that long.
    void Actualizar(const rules::TickSnapshot& snapshot, const store::HistoryDatabase& history);
    void Restore();

    QTabWidget& tabs() const { return *m_tabs; }
    QComboBox& rede() const { return *m_rede; }
    HistoryPage& horas() const { return *m_horas; }
    HistoryPage& dias() const { return *m_dias; }
    HistoryPage& meses() const { return *m_meses; }
    NetworksPage& redes() const { return *m_redes; }
    ApplicationsPage& aplicacoes() const { return *m_aplicacoes; }

private:
    // The choice's entries again, the network chosen kept while the history still has it.
    void fillChoice(const QList<store::NetworkUsage>& networks);
    // Horas, Dias, Meses and Aplicações as the choice says.
    void readPages();
    void pageChanged();

    QLabel* m_redeLabel = nullptr;
    QComboBox* m_rede = nullptr;
    QTabWidget* m_tabs = nullptr;
    HistoryPage* m_horas = nullptr;
    HistoryPage* m_dias = nullptr;
    HistoryPage* m_meses = nullptr;
    NetworksPage* m_redes = nullptr;
    ApplicationsPage* m_aplicacoes = nullptr;
    // What the last Actualizar gave, read again as the choice changes.
    const store::HistoryDatabase* m_history = nullptr;
    QDateTime m_now;
    int m_resetDay = 1;
    bool m_split = false;
};

} // namespace tarnivelo::ui
