#include "ui/TIndicator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tarnivelo::ui;

namespace {
enum class Bar { Background, Dim, Lit };

Bar barAt(const TIndicator& meter, int x, int y)
{
    const QRgb pixel = meter.Bitmap().pixel(x, y);
    if (pixel == ToQColor(meter.Foreground()).rgb()) {
        return Bar::Lit;
    }
    if (pixel == ToQColor(meter.DimColor()).rgb()) {
        return Bar::Dim;
    }
    EXPECT_EQ(pixel, ToQColor(meter.Background()).rgb()) << x << "," << y;
    return Bar::Background;
}

// How many of the meter's rows are lit, after checking that each row is drawn whole (two 1-pixel lines at 3i + 2
// and 3i + 3 over columns 5..half-1 and half+1..W-6, background everywhere else) and that the lit rows are the
// bottom ones.
int litRows(const TIndicator& meter)
{
    const int w = meter.Width();
    const int h = meter.Height();
    const int half = w / 2;
    const int rows = h / 3 - 1;
    std::vector<Bar> rowBars(std::max(rows, 0), Bar::Background);
    for (int y = 0; y < h; ++y) {
        const int i = (y - 2) / 3;
        const bool barRow = y >= 2 && i < rows && (y - 2) % 3 < 2;
        for (int x = 0; x < w; ++x) {
            const bool barColumn = (x >= 5 && x <= half - 1) || (x >= half + 1 && x <= w - 6);
            const Bar bar = barAt(meter, x, y);
            if (!barRow || !barColumn) {
                EXPECT_EQ(bar, Bar::Background) << x << "," << y;
            } else if (x == 5 && (y - 2) % 3 == 0) {
                rowBars[i] = bar;
            } else {
                EXPECT_EQ(bar, rowBars[i]) << x << "," << y;
            }
        }
    }
    int lit = 0;
    for (int i = 0; i < rows; ++i) {
        EXPECT_NE(rowBars[i], Bar::Background) << "row " << i;
        if (rowBars[i] == Bar::Lit) {
            ++lit;
        } else {
            EXPECT_EQ(lit, 0) << "a dim row " << i << " below a lit one";
        }
    }
    return lit;
}
} // namespace

TEST(IndicatorTest, StatisticsWindowMeterLightsRowsFromTheBottom)
{
    struct Case {
        int position;
        int stored;
        int lit; // of 14 rows; the top one never lights
    };
    // 43 x 45: 14 rows, p = round(13 x (100 - Position) / 100), lit = 13 - p.
    const Case cases[] = {{0, 0, 0},   {100, 100, 13}, {150, 100, 13}, {-5, 0, 0},
                          {50, 50, 7}, {4, 4, 1},      {3, 3, 0},      {96, 96, 12}};
    for (const Case& c : cases) {
        TIndicator meter;
        meter.setSize(43, 45);
        meter.setBackground(clBlack);
        meter.setForeground(clLime);
        meter.setPosition(c.position);
        EXPECT_EQ(meter.Position(), c.stored) << c.position;
        EXPECT_EQ(litRows(meter), c.lit) << c.position;
        // The middle column stays dark and the top row is dim.
        EXPECT_EQ(barAt(meter, 21, 2), Bar::Background);
        EXPECT_EQ(barAt(meter, 5, 2), Bar::Dim) << c.position;
    }
}

TEST(IndicatorTest, SmallMetersShowLittleOrNothing)
{
    TIndicator five;
    five.setSize(32, 5);
    five.setPosition(100);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(barAt(five, x, y), Bar::Background);
        }
    }
    TIndicator six;
    six.setSize(32, 6);
    six.setPosition(100);
    EXPECT_EQ(litRows(six), 0);
    EXPECT_EQ(barAt(six, 5, 2), Bar::Dim);
    EXPECT_EQ(barAt(six, 5, 3), Bar::Dim);
}

TEST(IndicatorTest, ForegroundSetsTheDimShade)
{
    TIndicator meter;
    meter.setForeground(clYellow);
    EXPECT_EQ(meter.DimColor(), 0x007F7Fu);
    meter.setSize(43, 45);
    meter.setPosition(0);
    EXPECT_EQ(meter.Bitmap().pixel(5, 2), ToQColor(0x007F7F).rgb());
}
