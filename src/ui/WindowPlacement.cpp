/*
 * Works out window positions by arithmetic alone, without moving a window.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>

namespace tarnivelo::ui {

QPoint CentredClientPosition(const QRect& area, const QSize& size)
{
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2};
}

QPoint PositionWithin(const QRect& window, const QRect& area)
{
    const auto within = [](int at, int length, int areaAt, int areaLength) {
        // max() comes last so the near edge wins: length 120 at 10 in an area 0 to 100 gives min
        // -20, then 0.
        return std::max(std::min(at, areaAt + areaLength - length), areaAt);
    };
    return {within(window.x(), window.width(), area.x(), area.width()),
            within(window.y(), window.height(), area.y(), area.height())};
}

} // namespace tarnivelo::ui
