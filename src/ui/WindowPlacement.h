#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarnivelo::ui {

// Where a window's client area of `size` goes to be centred in `area` (a screen's free area). An odd pixel of
// difference falls to the right and below, whether the window is smaller than the area or larger.
QPoint CentredClientPosition(const QRect& area, const QSize& size);

// Where `window` goes to lie whole within `area` (a screen's free area): where it is, moved left and up only as far
// as it must, and onto the area from beyond its left or top edge. A window larger than the area keeps its left and
// top edges on it, where its text begins.
QPoint PositionWithin(const QRect& window, const QRect& area);

} // namespace tarnivelo::ui
