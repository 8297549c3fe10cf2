/*
 * Fills the menu once, in the constructor, in the order it is shown. addAction() makes the menu
 * the parent of each entry, so the stored pointers last as long as the menu and need no delete. No
 * action is connected here: whoever holds the menu does that through the accessors.
 */
#include "ui/TrayMenu.h"

namespace tarnivelo::ui {

TrayMenu::TrayMenu(QWidget* parent) : QMenu(parent)
{
    m_iestatisticas = addAction(QStringLiteral("&Estatísticas..."));
    m_iestatisticas->setObjectName(QStringLiteral("iestatisticas"));
    addSeparator();
    m_ihistorico = addAction(QStringLiteral("&Histórico..."));
    m_ihistorico->setObjectName(QStringLiteral("ihistorico"));
    addSeparator();
    m_iverreg = addAction(QStringLiteral("&Ver registo..."));
    m_iverreg->setObjectName(QStringLiteral("iverreg"));
    addSeparator();
    m_minivisualizador1 = addAction(QStringLiteral("&Mini-visualizador"));
    m_minivisualizador1->setObjectName(QStringLiteral("Minivisualizador1"));
    // Being checkable, the entry flips its own tick on a click, before triggered() goes out.
    m_minivisualizador1->setCheckable(true);
    addSeparator();
    m_iopcoes = addAction(QStringLiteral("&Opções..."));
    m_iopcoes->setObjectName(QStringLiteral("iopcoes"));
    addSeparator();
    m_isobre = addAction(QStringLiteral("&Sobre..."));
    m_isobre->setObjectName(QStringLiteral("isobre"));
    addSeparator();
    m_isair = addAction(QStringLiteral("Sai&r"));
    m_isair->setObjectName(QStringLiteral("isair"));
}

} // namespace tarnivelo::ui
