#pragma once

#include <QMenu>

class QAction;

namespace tarnivelo::ui {

// The tray's menu, also the mini-viewer's context menu: seven entries with a separator between every two.
class TrayMenu : public QMenu {
    Q_OBJECT

public:
    explicit TrayMenu(QWidget* parent = nullptr);

    QAction* iestatisticas() const { return m_iestatisticas; }
    QAction* ihistorico() const { return m_ihistorico; }
    QAction* iverreg() const { return m_iverreg; }
    QAction* Minivisualizador1() const { return m_minivisualizador1; }
    QAction* iopcoes() const { return m_iopcoes; }
    QAction* isobre() const { return m_isobre; }
    QAction* isair() const { return m_isair; }

private:
    QAction* m_iestatisticas = nullptr;
    QAction* m_ihistorico = nullptr;
    QAction* m_iverreg = nullptr;
    QAction* m_minivisualizador1 = nullptr;
    QAction* m_iopcoes = nullptr;
    QAction* m_isobre = nullptr;
    QAction* m_isair = nullptr;
};

} // namespace tarnivelo::ui
