#pragma once

#include "store/NetworkScope.h"
#include "ui/ApplicationsTableModel.h"

#include <QDate>
#include <QWidget>

class QComboBox;
class QTableView;

namespace tarnivelo::store {
class HistoryDatabase;
}

namespace tarnivelo::ui {

class ShareBarDelegate;

// "Aplicações", the history window's page of the traffic per application over the period "Período:" chooses:
// "Hoje", "Mês em curso" (the accounting month in progress) or "Mês anterior" (the one before it), the busiest
// application first, the traffic of none last.
class ApplicationsPage : public QWidget {
    Q_OBJECT

public:
    // In the choice's order.
    enum class Period { Today, Month, PreviousMonth };

    explicit ApplicationsPage(QWidget* parent = nullptr);

    // Reads the period chosen from `history`, "Hoje" being `today`, on `scope`'s networks (all of them, or one).
    // The page reads `history` again when another period is chosen, until the next call: its owner keeps it that
    // long.
    void setHistory(const store::HistoryDatabase& history, const QDate& today, const store::NetworkScope& scope);

    QComboBox& periodo() const { return *m_periodo; }
    ApplicationsTableModel& model() { return *m_model; }
    QTableView& table() const { return *m_table; }

private:
    void read();

    ApplicationsTableModel* m_model = nullptr;
    QComboBox* m_periodo = nullptr;
    QTableView* m_table = nullptr;
    ShareBarDelegate* m_bar = nullptr;
    int m_barColumn = -1;
    const store::HistoryDatabase* m_history = nullptr;
    QDate m_today;
    store::NetworkScope m_scope;
};

} // namespace tarnivelo::ui
