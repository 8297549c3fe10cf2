#pragma once

#include "ui/Colors.h"

#include <QImage>

#include <functional>

namespace tarnivelo::ui {

// A vertical level meter of stacked 2-pixel bars lit from the bottom. The picture is a function of the properties
// and the size and is redrawn whole on every change.
class TIndicator {
public:
    TIndicator();

    int Position() const { return m_position; }
    // Clamped to 0..100.
    void setPosition(int percent);
    TColor Background() const { return m_background; }
    void setBackground(TColor color);
    TColor Foreground() const { return m_foreground; }
    void setForeground(TColor color);
    TColor DimColor() const { return m_dimColor; }

    int Width() const { return m_bitmap.width(); }
    int Height() const { return m_bitmap.height(); }
    void setSize(int width, int height);

    const QImage& Bitmap() const { return m_bitmap; }

    std::function<void()> onPaint;

private:
    void redraw();

    int m_position = 0;
    TColor m_background = clBlack;
    TColor m_foreground = clLime;
    TColor m_dimColor = HalfColor(clLime);
    QImage m_bitmap;
};

} // namespace tarnivelo::ui
