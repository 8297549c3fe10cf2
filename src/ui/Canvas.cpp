#include "ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace tarnivelo::ui {

namespace {
// Wide enough for twice the product of two line lengths.
__extension__ typedef __int128 Wide;

QRgb rgbOf(TColor color)
{
    return ToQColor(color).rgb();
}

bool sameColor(QRgb a, QRgb b)
{
    return (a & 0x00FFFFFFu) == (b & 0x00FFFFFFu);
}

// Membership in the ellipse inscribed in columns x1..x1+w-1 and rows y1..y1+h-1, tested at pixel centres against
// the ellipse through the rectangle's outer edges.
class InscribedEllipse {
public:
    InscribedEllipse(int x1, int y1, int w, int h)
        : m_cx(x1 + (w - 1) / 2.0), m_cy(y1 + (h - 1) / 2.0), m_a(w / 2.0), m_b(h / 2.0)
    {
    }

    bool contains(int x, int y) const
    {
        if (m_a <= 0.0 || m_b <= 0.0) {
            return false;
        }
        const double u = (x - m_cx) / m_a;
        const double v = (y - m_cy) / m_b;
        return u * u + v * v <= 1.0;
    }

    bool onOutline(int x, int y) const
    {
        return contains(x, y) &&
               (!contains(x - 1, y) || !contains(x + 1, y) || !contains(x, y - 1) || !contains(x, y + 1));
    }

    // Counter-clockwise angle on the screen (y grows downward) of the ray from the centre through (x, y).
    double angleOf(double x, double y) const
    {
        const double angle = std::atan2(-(y - m_cy), x - m_cx);
        return angle < 0.0 ? angle + 2.0 * std::numbers::pi : angle;
    }

private:
    double m_cx;
    double m_cy;
    double m_a;
    double m_b;
};
} // namespace

Canvas::Canvas(QImage& image) : m_image(image), m_width(image.width()), m_height(image.height())
{
    Q_ASSERT(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32);
}

void Canvas::setPen(TColor color, int width)
{
    m_pen = rgbOf(color);
    m_penWidth = std::max(1, width);
    m_penClear = false;
}

void Canvas::setPenClear()
{
    m_penClear = true;
}

void Canvas::setBrush(TColor color)
{
    m_brush = rgbOf(color);
}

void Canvas::plot(int x, int y, QRgb rgb)
{
    if (inside(x, y)) {
        reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = rgb;
    }
}

void Canvas::penPixel(int x, int y)
{
    if (m_penWidth == 1) {
        plot(x, y, m_pen);
        return;
    }
    // The pen's square, row by row within the image: one look-up of each row rather than one per pixel.
    const int before = m_penWidth / 2;
    const std::int64_t left = std::max<std::int64_t>(std::int64_t(x) - before, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(x) - before + m_penWidth, m_width);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t(y) - before, 0);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(y) - before + m_penWidth, m_height);
    for (std::int64_t row = top; row < bottom && left < right; ++row) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(int(row)));
        std::fill(line + left, line + right, m_pen);
    }
}

void Canvas::moveTo(int x, int y)
{
    m_x = x;
    m_y = y;
}

void Canvas::lineTo(int x, int y)
{
    const int x0 = m_x;
    const int y0 = m_y;
    moveTo(x, y);
    if (m_penClear) {
        return;
    }
    const std::int64_t dx = std::int64_t(x) - x0;
    const std::int64_t dy = std::int64_t(y) - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t minor = xMajor ? std::llabs(dy) : std::llabs(dx);
    if (major == 0) {
        return;
    }
    const int majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const int minorStep = (xMajor ? dy : dx) > 0 ? 1 : -1;
    const std::int64_t majorStart = xMajor ? x0 : y0;
    const std::int64_t minorStart = xMajor ? y0 : x0;

    // Only the steps whose major coordinate can touch the image are walked, so a line that runs far outside it
    // costs no more than one across it. The pen may reach one pixel before the point it is centred on.
    const std::int64_t reach = m_penWidth;
    const std::int64_t lo = -reach;
    const std::int64_t hi = (xMajor ? m_width : m_height) + reach;
    std::int64_t first = majorStep > 0 ? lo - majorStart : majorStart - hi;
    std::int64_t last = majorStep > 0 ? hi - majorStart : majorStart - lo;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, major - 1); // the end point is left out
    // Lines within a billion pixels, which is every line a control draws, work out their steps in 64 bits; only
    // the far ones need the wide division, which costs more than the pixel it places.
    constexpr std::int64_t narrow = std::int64_t(1) << 30;
    const bool fitsNarrow = major < narrow && minor < narrow;
    for (std::int64_t i = first; i <= last; ++i) {
        // The minor coordinate nearest the ideal line, halves rounded away from the start.
        const auto offset = minor == 0   ? std::int64_t(0)
                            : fitsNarrow ? (2 * minor * i + major) / (2 * major)
                                         : static_cast<std::int64_t>((Wide(2) * minor * i + major) / (Wide(2) * major));
        const std::int64_t m = majorStart + majorStep * i;
        const std::int64_t n = minorStart + minorStep * offset;
        const std::int64_t px = xMajor ? m : n;
        const std::int64_t py = xMajor ? n : m;
        if (px < -reach || py < -reach || px > m_width + reach || py > m_height + reach) {
            continue;
        }
        penPixel(static_cast<int>(px), static_cast<int>(py));
    }
}

void Canvas::rectangle(int x1, int y1, int x2, int y2)
{
    if (m_penClear) {
        for (int y = std::max(y1, 0); y <= std::min(y2 - 2, m_height - 1); ++y) {
            for (int x = std::max(x1, 0); x <= std::min(x2 - 2, m_width - 1); ++x) {
                plot(x, y, m_brush);
            }
        }
        return;
    }
    for (int y = std::max(y1, 0); y <= std::min(y2 - 1, m_height - 1); ++y) {
        for (int x = std::max(x1, 0); x <= std::min(x2 - 1, m_width - 1); ++x) {
            const bool edge = x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1;
            plot(x, y, edge ? m_pen : m_brush);
        }
    }
}

void Canvas::ellipse(int x1, int y1, int x2, int y2)
{
    const InscribedEllipse shape(x1, y1, x2 - x1, y2 - y1);
    for (int y = std::max(y1, 0); y <= std::min(y2 - 1, m_height - 1); ++y) {
        for (int x = std::max(x1, 0); x <= std::min(x2 - 1, m_width - 1); ++x) {
            if (!shape.contains(x, y)) {
                continue;
            }
            plot(x, y, !m_penClear && shape.onOutline(x, y) ? m_pen : m_brush);
        }
    }
}

void Canvas::arc(int x1, int y1, int x2, int y2, int startX, int startY, int endX, int endY)
{
    if (m_penClear) {
        return;
    }
    constexpr double turn = 2.0 * std::numbers::pi;
    const InscribedEllipse shape(x1, y1, x2 - x1, y2 - y1);
    const double start = shape.angleOf(startX, startY);
    double sweep = shape.angleOf(endX, endY) - start;
    if (sweep <= 0.0) {
        sweep += turn; // equal rays give the whole ellipse
    }
    for (int y = std::max(y1, 0); y <= std::min(y2 - 1, m_height - 1); ++y) {
        for (int x = std::max(x1, 0); x <= std::min(x2 - 1, m_width - 1); ++x) {
            if (!shape.onOutline(x, y)) {
                continue;
            }
            double from = shape.angleOf(x, y) - start;
            if (from < 0.0) {
                from += turn;
            }
            if (from <= sweep) {
                penPixel(x, y);
            }
        }
    }
}

void Canvas::floodFill(int x, int y, TColor border)
{
    const QRgb borderRgb = rgbOf(border);
    if (!inside(x, y)) {
        return;
    }
    auto at = [this](int px, int py) -> QRgb& { return reinterpret_cast<QRgb*>(m_image.scanLine(py))[px]; };
    if (sameColor(at(x, y), borderRgb)) {
        return;
    }
    std::vector<bool> seen(std::size_t(m_width) * std::size_t(m_height), false);
    std::vector<std::pair<int, int>> pending{{x, y}};
    seen[std::size_t(y) * m_width + x] = true;
    while (!pending.empty()) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        at(px, py) = m_brush;
        const std::pair<int, int> neighbours[] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& [nx, ny] : neighbours) {
            if (!inside(nx, ny)) {
                continue;
            }
            const std::size_t index = std::size_t(ny) * m_width + nx;
            if (seen[index] || sameColor(at(nx, ny), borderRgb)) {
                continue;
            }
            seen[index] = true;
            pending.emplace_back(nx, ny);
        }
    }
}

void Canvas::scrollLeft(int dx)
{
    if (dx <= 0 || dx >= m_width) {
        return;
    }
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        std::memmove(row, row + dx, std::size_t(m_width - dx) * sizeof(QRgb));
    }
}

} // namespace tarnivelo::ui
