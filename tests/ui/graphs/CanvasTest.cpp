/*
 * Checks drawing operations by painting on small in-memory images and comparing the pixels with
 * the expected ones. A test sets pen and brush on a canvas, draws, and then reads the image
 * itself, which the canvas paints into directly. Paper, ink and fill have distinct colours, so
 * outline and inside can be told apart by exact match; a blended edge pixel would match none of
 * them. The last test covers the colour helpers and needs no canvas.
 */
#include "ui/Canvas.h"

#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <utility>

using namespace tarnivelo::ui;

namespace {
constexpr TColor kPaper = 0xFFFFFF;
constexpr TColor kInk = clBlack;
constexpr TColor kFill = clBlue;

QImage paper(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ToQColor(kPaper));
    return image;
}

using Pixels = std::set<std::pair<int, int>>;

// Every pixel of the given colour.
Pixels pixelsOf(const QImage& image, TColor color)
{
    Pixels found;
    // rgb() is opaque here, like each pixel of a Format_RGB32 image, so the comparison holds with
    // the alpha byte included.
    const QRgb rgb = ToQColor(color).rgb();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == rgb) {
                found.emplace(x, y);
            }
        }
    }
    return found;
}

// Both corners belong to the box: box(2, 2, 3, 4) has 2 columns and 3 rows, 6 pixels.
Pixels box(int x1, int y1, int x2, int y2) // inclusive
{
    Pixels all;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            all.emplace(x, y);
        }
    }
    return all;
}
} // namespace

// The expected pixels form a set, so the order of drawing does not matter; rule is printed when a
// case fails.
struct LineCase {
    const char* rule;
    int x0, y0, x1, y1, width;
    Pixels expected;
};

TEST(CanvasTest, LinesLeaveOutTheirEndPoint)
{
    const LineCase cases[] = {
        {"horizontal, rightward", 1, 2, 5, 2, 1, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {"horizontal, leftward (the meter's left bar)", 5, 2, 1, 2, 1, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {"vertical, downward", 3, 0, 3, 3, 1, {{3, 0}, {3, 1}, {3, 2}}},
        {"a 2-pixel stub", 6, 4, 8, 4, 1, {{6, 4}, {7, 4}}},
        {"diagonal", 0, 0, 3, 3, 1, {{0, 0}, {1, 1}, {2, 2}}},
        {"zero length draws nothing", 4, 4, 4, 4, 1, {}},
        {"width 2 covers the column to the left", 7, 0, 7, 3, 2, {{6, 0}, {7, 0}, {6, 1}, {7, 1}, {6, 2}, {7, 2}}},
        {"clipped at the top", 2, 3, 2, -1000000000, 1, {{2, 3}, {2, 2}, {2, 1}, {2, 0}}},
        {"clipped at the right", 6, 1, 1000000000, 1, 1, {{6, 1}, {7, 1}}},
    };
    for (const LineCase& c : cases) {
        // Each case gets fresh paper with columns 0..7 and rows 0..5. That is why the line clipped
        // at the right keeps only (6, 1) and (7, 1).
        QImage image = paper(8, 6);
        Canvas canvas(image);
        canvas.setPen(kInk, c.width);
        canvas.moveTo(c.x0, c.y0);
        canvas.lineTo(c.x1, c.y1);
        EXPECT_EQ(pixelsOf(image, kInk), c.expected) << c.rule;
    }
}

TEST(CanvasTest, LineToMovesTheCurrentPositionSoJoinedLinesMeet)
{
    QImage image = paper(8, 6);
    Canvas canvas(image);
    canvas.setPen(kInk);
    canvas.moveTo(0, 0);
    canvas.lineTo(3, 0);
    // Starts at (3, 0), the pixel the first line left out, so the corner is inked and only the
    // final point (3, 2) stays blank.
    canvas.lineTo(3, 2);
    EXPECT_EQ(pixelsOf(image, kInk), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}));
}

TEST(CanvasTest, RectangleCoversLessWithAClearPen)
{
    {
        QImage image = paper(8, 8);
        Canvas canvas(image);
        canvas.setPen(kInk);
        canvas.setBrush(kFill);
        canvas.rectangle(1, 1, 5, 6);
        // Visible pen: columns 1..4, rows 1..5, outlined.
        EXPECT_EQ(pixelsOf(image, kFill), box(2, 2, 3, 4));
        Pixels outline = box(1, 1, 4, 5);
        // Taking the inner 6 pixels out of the 4 x 5 box leaves the 14 pixels of a frame one pixel
        // wide.
        for (const auto& p : box(2, 2, 3, 4)) {
            outline.erase(p);
        }
        EXPECT_EQ(pixelsOf(image, kInk), outline);
    }
    {
        QImage image = paper(8, 8);
        Canvas canvas(image);
        canvas.setPenClear();
        canvas.setBrush(kFill);
        // The same coordinates as with the visible pen now cover 3 x 4 pixels instead of 4 x 5:
        // the right-most column and the bottom row are lost.
        canvas.rectangle(1, 1, 5, 6);
        // Clear pen: columns 1..3, rows 1..4, no outline.
        EXPECT_EQ(pixelsOf(image, kFill), box(1, 1, 3, 4));
        EXPECT_TRUE(pixelsOf(image, kInk).empty());
    }
}

TEST(CanvasTest, EllipseIsInscribedInTheRectangleAVisiblePenCovers)
{
    QImage image = paper(40, 30);
    Canvas canvas(image);
    canvas.setPen(kInk);
    canvas.setBrush(kFill);
    canvas.ellipse(3, 2, 30, 22); // columns 3..29, rows 2..21
    Pixels drawn = pixelsOf(image, kInk);
    const Pixels filled = pixelsOf(image, kFill);
    drawn.insert(filled.begin(), filled.end());
    // These start values lie outside the 40 x 30 image, so the first drawn pixel replaces them; if
    // nothing were drawn they would remain and fail the checks.
    int left = 100, right = -1, top = 100, bottom = -1;
    for (const auto& [x, y] : drawn) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 29);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 21);
    // The corners of the rectangle stay outside.
    for (const auto& corner : {std::pair{3, 2}, std::pair{29, 2}, std::pair{3, 21}, std::pair{29, 21}}) {
        EXPECT_FALSE(drawn.contains(corner));
    }
    EXPECT_TRUE(filled.contains({16, 11}));
}

TEST(CanvasTest, FloodFillStopsAtTheBorderColourOnly)
{
    QImage image = paper(20, 20);
    Canvas canvas(image);
    canvas.setPen(kInk);
    canvas.setBrush(0x00FF00);
    canvas.ellipse(2, 2, 18, 18);
    // A stroke of another colour inside is painted over; the black outline holds.
    canvas.setPen(clRed);
    canvas.moveTo(6, 10);
    canvas.lineTo(14, 10);
    canvas.setBrush(kFill);
    // The seed lies on the red stroke. The fill passes over every colour except the ink named
    // here, so red and green both go, while the paper outside the outline stays.
    canvas.floodFill(10, 10, kInk);
    EXPECT_TRUE(pixelsOf(image, clRed).empty());
    EXPECT_TRUE(pixelsOf(image, 0x00FF00).empty());
    EXPECT_EQ(image.pixel(0, 0), ToQColor(kPaper).rgb());
    EXPECT_EQ(image.pixel(19, 19), ToQColor(kPaper).rgb());
    // Seeded on the border colour itself, nothing is painted.
    const QImage before = image;
    canvas.setBrush(clYellow);
    // (10, 2) is on the top row of the outline. Comparing whole images would also reveal paint
    // anywhere else.
    canvas.floodFill(10, 2, kInk);
    EXPECT_EQ(image, before);
}

TEST(CanvasTest, ArcRunsCounterClockwiseFromTheStartRay)
{
    // The points (sx, sy) and (ex, ey) give the directions of two rays from the centre and need
    // not lie on the ellipse. The flags tell which of its four extreme pixels must be inked.
    struct Case {
        const char* rule;
        int sx, sy, ex, ey;
        bool top, bottom, left, right;
    };
    // Ellipse in columns 0..20, rows 0..20; centre (10, 10).
    const Case cases[] = {
        {"9 o'clock to 3 o'clock is the lower half", 0, 11, 21, 11, false, true, false, false},
        {"3 o'clock to 9 o'clock is the upper half", 21, 9, 0, 9, true, false, false, false},
        {"12 o'clock to 6 o'clock is the left half", 9, 0, 9, 21, false, false, true, false},
    };
    for (const Case& c : cases) {
        QImage image = paper(21, 21);
        Canvas canvas(image);
        canvas.setPen(kInk);
        canvas.arc(0, 0, 21, 21, c.sx, c.sy, c.ex, c.ey);
        EXPECT_EQ(image.pixel(10, 0) == ToQColor(kInk).rgb(), c.top) << c.rule;
        EXPECT_EQ(image.pixel(10, 20) == ToQColor(kInk).rgb(), c.bottom) << c.rule;
        EXPECT_EQ(image.pixel(0, 10) == ToQColor(kInk).rgb(), c.left) << c.rule;
        EXPECT_EQ(image.pixel(20, 10) == ToQColor(kInk).rgb(), c.right) << c.rule;
        EXPECT_TRUE(pixelsOf(image, kFill).empty()) << c.rule;
    }
}

TEST(CanvasTest, ScrollLeftMovesEveryRowInPlace)
{
    QImage image = paper(6, 2);
    for (int x = 0; x < 6; ++x) {
        // Each pixel stores its own column number, in red on row 0 and in green on row 1, so a
        // wrong shift or a mix-up of rows shows.
        image.setPixel(x, 0, qRgb(x, 0, 0));
        image.setPixel(x, 1, qRgb(0, x, 0));
    }
    Canvas canvas(image);
    canvas.scrollLeft(2);
    // Only 6 - 2 = 4 columns receive moved pixels: column 0 now holds 2 and column 3 holds 5.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(image.pixel(x, 0), qRgb(x + 2, 0, 0));
        EXPECT_EQ(image.pixel(x, 1), qRgb(0, x + 2, 0));
    }
    // The two right-most columns keep what they had; the caller blanks them.
    EXPECT_EQ(image.pixel(5, 0), qRgb(5, 0, 0));
}

TEST(CanvasTest, HalfColorHalvesEachByteOnItsOwn)
{
    // Halves round down, so 0xFF gives 0x7F. Shifting 0x01010101 as one number would give
    // 0x00808080, with bits carried into the neighbouring bytes; here each byte must become 0. The
    // top byte is halved too.
    const std::pair<TColor, TColor> cases[] = {
        {clLime, 0x007F00},    {clBtnFace, 0x7F000007}, {0xFFFFFF, 0x7F7F7F},
        {clFuchsia, 0x7F007F}, {clBlack, 0x000000},     {0x01010101, 0x00000000},
    };
    for (const auto& [color, half] : cases) {
        EXPECT_EQ(HalfColor(color), half) << std::hex << color;
    }
    // Red and blue are both checked because swapping those two channels would go unnoticed with
    // black, white or lime.
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(clBlue), QColor(0, 0, 255));
    EXPECT_EQ(ToQColor(clOlive), QColor(128, 128, 0));
}
