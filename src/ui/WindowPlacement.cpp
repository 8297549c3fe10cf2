#include "ui/WindowPlacement.h"

namespace tarnivelo::ui {

QPoint CentredClientPosition(const QRect& area, const QSize& size)
{
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2};
}

} // namespace tarnivelo::ui
