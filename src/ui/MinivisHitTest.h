#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

namespace tarnivelo::ui {

enum class HitZone { Left, Top, Right, Bottom, TopLeft, BottomLeft, TopRight, BottomRight, Client };

// Which part of the mini-viewer lies under a point (window coordinates): a 3-pixel band along each side resizes
// in one direction, the rest of the area within 19 pixels of a corner resizes diagonally, the remainder moves.
HitZone MinivisHitTest(QPoint point, QSize window);

// The edges a resize from that zone moves; none for the client area.
Qt::Edges EdgesOf(HitZone zone);
Qt::CursorShape CursorOf(HitZone zone);

} // namespace tarnivelo::ui
