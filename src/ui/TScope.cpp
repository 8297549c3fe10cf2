/*
 * Draws a strip chart into an image that is kept between steps. The timer, or the owner, calls
 * Advance, which scrolls the picture, repaints the strip at the right with background, grid and
 * base line, and joins the latest Position to the trace before `onPaint` is called. Clear redraws
 * it all and resets the trace and the grid count, so it has to run after a resize and before the
 * first step. Rows are counted from the top, percentages from the bottom.
 */
#include "ui/TScope.h"

#include "ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnivelo::ui {

int RoundHalfEven(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    double r = std::round(x);
    // A half is rounded by way of x / 2, which lands on an even number: 2.5 gives 2 * round(1.25)
    // = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(x - std::trunc(x)) == 0.5) {
        r = 2.0 * std::round(x / 2.0);
    }
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(r < lo ? lo : (r > hi ? hi : r));
}

namespace {
// The horizontal grid rows: every `grid` pixels below the base line while inside the picture, then above it.
// Rows far outside the picture are skipped in one step, so a base line far away costs nothing.
template <typename Draw> void forEachGridRow(int baseRow, int h, int grid, Draw draw)
{
    if (grid < 2) {
        return; // such a spacing would never get across the picture
    }
    int y = baseRow;
    // Moves by whole spacings, so the rows stay in line with the base row: from -100 with a grid
    // of 16 it jumps 80 to -20, and the first row drawn is -4.
    if (y < -grid) {
        y += (-grid - y) / grid * grid;
    }
    while (y < h) {
        y += grid;
        draw(y);
    }
    y = baseRow;
    if (y > h + grid) {
        y -= (y - h - grid) / grid * grid;
    }
    while (y > 0) {
        y -= grid;
        draw(y);
    }
}
} // namespace

int RowOf(int height, int percent)
{
    // Held well inside the int range; rows that far out are clipped anyway.
    constexpr long long limit = 1 << 30;
    // With height 120, 50 percent is row 60 and 150 percent is row -60, above the picture.
    const long long row = height - static_cast<long long>(RoundHalfEven(height / 100.0 * percent));
    return static_cast<int>(std::clamp(row, -limit, limit));
}

TScope::TScope()
{
    m_scrollTimer.setInterval(500);
    QObject::connect(&m_scrollTimer, &QTimer::timeout, [this] { Advance(); });
    setSize(208, 120);
    setBaseline(50);
    setGridsize(16);
    setInterval(50);
    // Until now the setters only stored values, so construction neither draws the grid nor calls
    // `onPaint`.
    m_ready = true;
}

void TScope::computeBaseRow()
{
    m_baseRow = RowOf(Height(), m_baseline);
}

void TScope::redrawIfReady()
{
    if (m_ready) {
        Clear();
        paint();
    }
}

void TScope::setBaseline(int percent)
{
    m_baseline = percent;
    computeBaseRow();
    redrawIfReady();
}

void TScope::setGridsize(int pixels)
{
    m_gridsize = pixels / 2 * 2; // toward zero: 7 gives 6, -3 gives -2
    redrawIfReady();
}

void TScope::setInterval(int tensOfMs)
{
    m_scrollTimer.stop();
    computeBaseRow();
    m_scrollTimer.setInterval(std::max(tensOfMs, 0) * 10);
    m_interval = tensOfMs;
    if (m_active) {
        m_scrollTimer.start();
    }
}

void TScope::setActive(bool active)
{
    computeBaseRow();
    m_scrollTimer.setInterval(std::max(m_interval, 0) * 10);
    if (active) {
        m_scrollTimer.start();
    } else {
        m_scrollTimer.stop();
    }
    m_active = active;
}

void TScope::setSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == Width() && height == Height() && !m_bitmap.isNull()) {
        return;
    }
    QImage resized(width, height, QImage::Format_RGB32);
    resized.fill(ToQColor(m_color));
    if (!m_bitmap.isNull()) {
        for (int y = 0; y < std::min(height, Height()); ++y) {
            std::copy_n(reinterpret_cast<const QRgb*>(m_bitmap.constScanLine(y)), std::min(width, Width()),
                        reinterpret_cast<QRgb*>(resized.scanLine(y)));
        }
    }
    m_bitmap = resized;
}

void TScope::Clear()
{
    const int w = Width();
    const int h = Height();
    computeBaseRow();
    Canvas canvas(m_bitmap);
    canvas.setBrush(m_color);
    canvas.setPenClear();
    canvas.rectangle(0, 0, w + 1, h + 1);

    canvas.setPen(m_gridcolor, 1);
    // A spacing below 2 would never get across the picture: no grid then.
    for (int x = w; m_gridsize >= 2 && x > 0; x -= m_gridsize) {
        canvas.moveTo(x - 1, 0);
        canvas.lineTo(x - 1, h);
    }
    forEachGridRow(m_baseRow, h, m_gridsize, [&](int y) {
        canvas.moveTo(0, y);
        canvas.lineTo(w, y);
    });
    canvas.setPen(m_basecolor, 1);
    canvas.moveTo(0, m_baseRow);
    canvas.lineTo(w, m_baseRow);

    m_lastRow = m_prevRow = m_baseRow;
    m_gridPhase = 1;
}

void TScope::Advance()
{
    const int w = Width();
    const int h = Height();
    Canvas canvas(m_bitmap);
    canvas.scrollLeft(2);

    canvas.setPen(m_color, 2);
    canvas.moveTo(w - 1, 0);
    canvas.lineTo(w - 1, h);

    canvas.setPen(m_gridcolor, 1);
    if (m_gridsize >= 2) {
        // Counts 2-pixel steps since the last vertical line: at spacing 16 one is due on every
        // eighth step. A new spacing goes through Clear, which restarts the count at 1, so the
        // test for equality cannot be overshot.
        if (m_gridsize / 2 == m_gridPhase) {
            canvas.moveTo(w - 1, 0);
            canvas.lineTo(w - 1, h);
            m_gridPhase = 0;
        }
        ++m_gridPhase;
    }
    forEachGridRow(m_baseRow, h, m_gridsize, [&](int y) {
        canvas.moveTo(w - 2, y);
        canvas.lineTo(w, y);
    });

    canvas.setPen(m_basecolor, 1);
    canvas.moveTo(w - 2, m_baseRow);
    canvas.lineTo(w, m_baseRow);

    canvas.setPen(m_linecolor, 1);
    const int newRow = RowOf(h, m_position);
    // After the scroll the last two samples belong at w - 4 and w - 2. Their segment is drawn
    // again before the new one, so the trace stays joined across the strip just repainted.
    canvas.moveTo(w - 4, m_prevRow);
    canvas.lineTo(w - 2, m_lastRow);
    canvas.lineTo(w, newRow);
    m_prevRow = m_lastRow;
    m_lastRow = newRow;

    paint();
    if (OnUpdate) {
        OnUpdate(*this);
    }
}

void TScope::paint()
{
    if (onPaint) {
        onPaint();
    }
}

} // namespace tarnivelo::ui
