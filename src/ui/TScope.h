#pragma once

#include "ui/Colors.h"

#include <QImage>
#include <QTimer>

#include <functional>

namespace tarnivelo::ui {

// A scrolling line graph (strip chart): each step moves the picture 2 pixels left and draws the newest sample at
// the right edge, over a grid and a base line. The picture is an image of the control's size, kept between steps;
// a step touches only the right-most strip plus one in-place block move, so its cost never grows with the number
// of samples drawn before.
class TScope {
public:
    TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

    int Baseline() const { return m_baseline; }
    void setBaseline(int percent);
    int Gridsize() const { return m_gridsize; }
    // Stored rounded toward zero to an even number. Below 2 no grid is drawn.
    void setGridsize(int pixels);
    void setActive(bool active);
    // The next sample, in percent of the height from the bottom. Not clamped: the trace is clipped instead.
    int Position() const { return m_position; }
    void setPosition(int percent) { m_position = percent; }
    void setInterval(int tensOfMs);
    void setColor(TColor color) { m_color = color; }
    TColor Gridcolor() const { return m_gridcolor; }
    void setGridcolor(TColor color) { m_gridcolor = color; }
    TColor Linecolor() const { return m_linecolor; }
    void setLinecolor(TColor color) { m_linecolor = color; }
    TColor Basecolor() const { return m_basecolor; }
    void setBasecolor(TColor color) { m_basecolor = color; }

    int Width() const { return m_bitmap.width(); }
    int Height() const { return m_bitmap.height(); }
    // Keeps the picture's top-left part and draws no grid; the owner calls Clear for a fresh one.
    void setSize(int width, int height);

    // Draws the empty graph and restarts the trace at the base line. Does not paint.
    void Clear();
    // One step: scroll, draw Position as the newest sample, paint, then OnUpdate.
    void Advance();

    const QImage& Bitmap() const { return m_bitmap; }
    int BaseRow() const { return m_baseRow; }

    // Called whenever the picture should reach the screen at once.
    std::function<void()> onPaint;
    std::function<void(TScope&)> OnUpdate;

private:
    void computeBaseRow();
    void redrawIfReady();
    void paint();

    int m_baseline = 50;
    int m_gridsize = 16;
    bool m_active = false;
    int m_position = 50;
    int m_interval = 50;
    TColor m_color = clBlack;
    TColor m_gridcolor = clGreen;
    TColor m_linecolor = clLime;
    TColor m_basecolor = clRed;
    QImage m_bitmap;
    QTimer m_scrollTimer;
    int m_baseRow = 0;
    int m_lastRow = 0;
    int m_prevRow = 0;
    int m_gridPhase = 1;
    bool m_ready = false;
};

// round(x) with halves going to the even neighbour, held within the int range.
int RoundHalfEven(double x);
// The pixel row of a height in percent counted from the bottom: height - round(height / 100 * percent).
int RowOf(int height, int percent);

} // namespace tarnivelo::ui
