#pragma once

#include "ui/Colors.h"

#include <QImage>

namespace tarnivelo::ui {

// The few drawing operations the graph controls are built from, with exact pixel rules (the pictures depend on
// which pixels a line or a rectangle covers, so nothing here is antialiased):
// - a line from the current position to (x, y) colours the pixels from the start up to, but not including, (x, y),
//   which becomes the current position; a 2-pixel pen also covers the column left of and the row above each pixel;
// - a rectangle (x1, y1, x2, y2) with a visible pen covers columns x1..x2-1 and rows y1..y2-1, outlined with the pen
//   and filled with the brush; with a clear pen it is only filled and covers x1..x2-2 by y1..y2-2;
// - an ellipse is the one inscribed in the rectangle a visible pen would cover; its outline is the ring of pixels
//   inside it that touch the outside, so that a flood fill never leaks through it;
// - an arc is the part of that outline running counter-clockwise on the screen from the ray through its start
//   point to the ray through its end point;
// - a flood fill paints with the brush outward from a seed pixel (to its four neighbours) up to pixels of the
//   border colour.
// Everything is clipped to the image. The image must be in QImage::Format_RGB32 or Format_ARGB32.
class Canvas {
public:
    explicit Canvas(QImage& image);

    void setPen(TColor color, int width = 1);
    void setPenClear();
    void setBrush(TColor color);

    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void rectangle(int x1, int y1, int x2, int y2);
    void ellipse(int x1, int y1, int x2, int y2);
    void arc(int x1, int y1, int x2, int y2, int startX, int startY, int endX, int endY);
    void floodFill(int x, int y, TColor border);
    // Moves the rectangle (dx, 0, W, H) onto (0, 0, W - dx, H) in place.
    void scrollLeft(int dx);

private:
    void plot(int x, int y, QRgb rgb);
    void penPixel(int x, int y);
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    QImage& m_image;
    int m_width;
    int m_height;
    QRgb m_pen = 0;
    int m_penWidth = 1;
    bool m_penClear = false;
    QRgb m_brush = 0;
    int m_x = 0;
    int m_y = 0;
};

} // namespace tarnivelo::ui
