/*
 * Redraws a tilted pie in full whenever a property or the size changes, then calls `onPaint`. The
 * black outlines come before the flood fills they bound, since each fill spreads until it meets
 * black. The fills start from fixed points, so the percentage decides which of them may run.
 */
#include "ui/TSimplePie.h"

#include "ui/Canvas.h"
#include "ui/TScope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnivelo::ui {

TSimplePie::TSimplePie()
{
    setSize(128, 64);
}

void TSimplePie::setPosition(int percent)
{
    m_position = std::clamp(percent, 0, 100);
    redraw();
}

void TSimplePie::setBasecolor(TColor color)
{
    m_basecolor = color;
    m_dimBase = HalfColor(color);
    redraw();
}

void TSimplePie::setUsedcolor(TColor color)
{
    m_usedcolor = color;
    m_dimUsed = HalfColor(color);
    redraw();
}

void TSimplePie::setSize(int width, int height)
{
    m_bitmap = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    redraw();
}

QImage TSimplePie::TransparentBitmap() const
{
    QImage shown = m_bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = ToQColor(clBtnFace).rgb() & 0x00FFFFFFu;
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            if ((row[x] & 0x00FFFFFFu) == background) {
                row[x] = 0;
            }
        }
    }
    return shown;
}

void TSimplePie::redraw()
{
    const int W = Width();
    const int H = Height();
    const int h = H - 12;
    const int w = W - 1;
    const int b = h / 2;
    const int cx = w / 2 + 1;
    const int cy = b + 1;
    const int rx = w / 2;
    const int ry = b;

    Canvas canvas(m_bitmap);
    canvas.setBrush(clBtnFace);
    canvas.setPen(clBtnFace);
    canvas.rectangle(0, 0, W + 1, H + 2);

    canvas.setPen(clBlack);
    canvas.setBrush(m_basecolor);
    canvas.ellipse(1, 1, W, H - 11);
    canvas.arc(1, 12, W, H, 1, b + 12, W, b + 12);

    canvas.moveTo(1, b + 12);
    canvas.lineTo(1, b + 1);
    canvas.lineTo(cx, b + 1);
    canvas.moveTo(w, b + 12);
    canvas.lineTo(w, b + 1);

    // The sweep ends at the left for 0, the top for 25, the right for 50 and the bottom for 75: at
    // 128 by 64, 25 gives the point (64, 1).
    const double theta = m_position * 2.0 * std::numbers::pi / 100.0;
    const int x = RoundHalfEven(cx - std::cos(theta) * rx);
    const int y = RoundHalfEven(cy - std::sin(theta) * ry);
    canvas.moveTo(cx, cy);
    canvas.lineTo(x, y);

    canvas.setBrush(m_usedcolor);
    // At 0 the end line lies on the starting radius and the face is one region, which a fill would
    // colour as wholly used.
    if (m_position > 0) {
        canvas.floodFill(2, b, clBlack);
    }
    if (m_position > 51) {
        canvas.moveTo(x, y);
        canvas.lineTo(x, y + 11);
        canvas.setBrush(m_dimUsed);
        canvas.floodFill(w - 1, b + 12, clBlack);
    }
    // From 98 on the end point has reached the left edge (x is 1 at width 128), and this fill
    // would paint over the used rim.
    if (m_position < 98) {
        canvas.setBrush(m_dimBase);
        canvas.floodFill(2, b + 12, clBlack);
    }
    if (onPaint) {
        onPaint();
    }
}

} // namespace tarnivelo::ui
