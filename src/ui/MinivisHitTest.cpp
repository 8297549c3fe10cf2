/*
 * Sorts a point of the window into a resize zone or the client area, then maps that zone to the
 * edges to move and the cursor to show. Both mappings take the zone as given and never look at the
 * point again.
 */
#include "ui/MinivisHitTest.h"

namespace tarnivelo::ui {

HitZone MinivisHitTest(QPoint point, QSize window)
{
    const int x = point.x();
    const int y = point.y();
    const int w = window.width();
    const int h = window.height();
    // The order decides where the zones overlap: the bands win over the corners.
    if (x < 3) {
        return HitZone::Left;
    }
    if (y < 3) {
        return HitZone::Top;
    }
    if (x >= w - 3) {
        return HitZone::Right;
    }
    if (y >= h - 3) {
        return HitZone::Bottom;
    }
    // The bands are already gone, so this corner covers 3 to 18 both ways. In a window under 38
    // pixels wide or high the corner squares overlap, and the earlier test wins.
    if (x < 19 && y < 19) {
        return HitZone::TopLeft;
    }
    if (x < 19 && y >= h - 19) {
        return HitZone::BottomLeft;
    }
    if (x >= w - 19 && y < 19) {
        return HitZone::TopRight;
    }
    if (x >= w - 19 && y >= h - 19) {
        return HitZone::BottomRight;
    }
    return HitZone::Client;
}

Qt::Edges EdgesOf(HitZone zone)
{
    switch (zone) {
    case HitZone::Left: return Qt::LeftEdge;
    case HitZone::Top: return Qt::TopEdge;
    case HitZone::Right: return Qt::RightEdge;
    case HitZone::Bottom: return Qt::BottomEdge;
    case HitZone::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case HitZone::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case HitZone::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case HitZone::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    case HitZone::Client: break;
    }
    return {};
}

Qt::CursorShape CursorOf(HitZone zone)
{
    switch (zone) {
    case HitZone::Left:
    case HitZone::Right: return Qt::SizeHorCursor;
    case HitZone::Top:
    case HitZone::Bottom: return Qt::SizeVerCursor;
    case HitZone::TopLeft:
    case HitZone::BottomRight: return Qt::SizeFDiagCursor;
    case HitZone::BottomLeft:
    case HitZone::TopRight: return Qt::SizeBDiagCursor;
    case HitZone::Client: break;
    }
    return Qt::ArrowCursor;
}

} // namespace tarnivelo::ui
