/*
 * Builds the windows' font with a family list that Qt tries in order.
 */
#include "ui/FormFont.h"

#include <QStringList>

namespace tarnivelo::ui {

QFont FormFont()
{
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    return font;
}

} // namespace tarnivelo::ui
