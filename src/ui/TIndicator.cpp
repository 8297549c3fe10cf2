/*
 * Paints a level meter into an image: the setters store a value and redraw everything, then
 * `onPaint` tells the owner. Each bar is two pixel rows with an empty row between bars, dim above
 * the level and bright below it.
 */
#include "ui/TIndicator.h"

#include "ui/Canvas.h"
#include "ui/TScope.h"

#include <algorithm>

namespace tarnivelo::ui {

TIndicator::TIndicator()
{
    setSize(32, 128);
}

void TIndicator::setPosition(int percent)
{
    m_position = std::clamp(percent, 0, 100);
    redraw();
}

void TIndicator::setBackground(TColor color)
{
    m_background = color;
    redraw();
}

void TIndicator::setForeground(TColor color)
{
    m_foreground = color;
    m_dimColor = HalfColor(color);
    redraw();
}

void TIndicator::setSize(int width, int height)
{
    m_bitmap = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    redraw();
}

void TIndicator::redraw()
{
    const int w = Width();
    const int h = Height();
    Canvas canvas(m_bitmap);
    canvas.setBrush(m_background);
    canvas.setPen(m_background);
    canvas.rectangle(0, 0, w, h);

    // The last bar's index; heights under 6 make it negative and give no bars. At height 128 it is
    // 40: Position 50 makes `p` 20, so bars 21 to 40 are bright, while Position 0 makes it 40 and
    // none is.
    const int n = h / 3 - 2;
    if (n >= 0) {
        const int half = w / 2;
        // The top row is always dim: with Position 100, p is 0 and the bright rows start at row 1.
        const int p = RoundHalfEven(n / 100.0 * (100 - m_position));
        canvas.setPen(m_dimColor);
        for (int i = 0; i <= n; ++i) {
            if (i == p + 1) {
                canvas.setPen(m_foreground);
            }
            for (const int y : {3 * i + 2, 3 * i + 3}) {
                canvas.moveTo(half - 1, y);
                canvas.lineTo(4, y);
                canvas.moveTo(half + 1, y);
                canvas.lineTo(w - 5, y);
            }
        }
    }
    if (onPaint) {
        onPaint();
    }
}

} // namespace tarnivelo::ui
