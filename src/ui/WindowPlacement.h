#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarnivelo::ui {

// Where a window's client area of `size` goes to be centred in `area` (a screen's free area). An odd pixel of
// difference falls to the right and below, whether the window is smaller than the area or larger.
QPoint CentredClientPosition(const QRect& area, const QSize& size);

} // namespace tarnivelo::ui
