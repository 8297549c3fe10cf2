#pragma once

#include "ui/Colors.h"

#include <QImage>

#include <functional>

namespace tarnivelo::ui {

// A two-colour pie drawn as a disc seen at an angle (a top face and an 11-pixel rim), showing a percentage of a
// full turn clockwise from 9 o'clock. Its background (the button face) is left out when the picture is shown.
class TSimplePie {
public:
    TSimplePie();

    int Position() const { return m_position; }
    // Clamped to 0..100.
    void setPosition(int percent);
    TColor Basecolor() const { return m_basecolor; }
    void setBasecolor(TColor color);
    void setUsedcolor(TColor color);
    TColor DimBase() const { return m_dimBase; }
    TColor DimUsed() const { return m_dimUsed; }

    int Width() const { return m_bitmap.width(); }
    int Height() const { return m_bitmap.height(); }
    void setSize(int width, int height);

    // The picture with its background in the button face colour.
    const QImage& Bitmap() const { return m_bitmap; }
    // The picture as shown: the background colour made transparent.
    QImage TransparentBitmap() const;

    std::function<void()> onPaint;

private:
    void redraw();

    int m_position = 64;
    TColor m_basecolor = clFuchsia;
    TColor m_usedcolor = clBlue;
    TColor m_dimBase = HalfColor(clFuchsia);
    TColor m_dimUsed = HalfColor(clBlue);
    QImage m_bitmap;
};

} // namespace tarnivelo::ui
