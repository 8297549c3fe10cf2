/*
 * Draws the pie at chosen positions and checks the resulting pixels, both by colour totals and at
 * single points. A helper builds a pie with fixed size and colours, and a snapshot of its bitmap
 * is tallied once so that each check is a lookup. The used sector grows clockwise from 9 o'clock,
 * a quarter turn per 25 percent, which is what places the probed points in one sector or the
 * other.
 */
#include "ui/TSimplePie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace tarnivelo::ui;

namespace {
// How many pixels of each colour the pie has, and the colour of single points.
struct Picture {
    // Copies the image by value, since the tests pass a temporary pie that is gone once the
    // declaration ends.
    explicit Picture(const TSimplePie& pie) : image(pie.Bitmap())
    {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ++counts[image.pixel(x, y)];
            }
        }
    }
    // A colour that was never drawn has no entry and counts as 0, so tests can assert its absence.
    int count(TColor color) const
    {
        const auto it = counts.find(ToQColor(color).rgb());
        return it == counts.end() ? 0 : it->second;
    }
    bool is(int x, int y, TColor color) const { return image.pixel(x, y) == ToQColor(color).rgb(); }

    QImage image;
    std::map<QRgb, int> counts;
};

TSimplePie statisticsWindowPie(int position)
{
    TSimplePie pie;
    pie.setSize(128, 64);
    pie.setBasecolor(clFuchsia);
    pie.setUsedcolor(clBlue);
    pie.setPosition(position);
    return pie;
}
} // namespace

// The statistics window's pie, 128 x 64: top face centred on (64, 27), rim 11 pixels deep below it, 9 o'clock at
// x 1, 6 o'clock at x 64.
TEST(PieTest, ExamplePositions)
{
    const TColor dimBase = HalfColor(clFuchsia);
    const TColor dimUsed = HalfColor(clBlue);
    {
        SCOPED_TRACE("0: the top face all remaining, the rim in the remaining shade");
        const Picture p(statisticsWindowPie(0));
        EXPECT_EQ(p.count(clBlue), 0);
        EXPECT_EQ(p.count(dimUsed), 0);
        EXPECT_GT(p.count(clFuchsia), 4000);
        EXPECT_GT(p.count(dimBase), 1000);
    }
    {
        SCOPED_TRACE("50: the upper half used, no cut, the rim all remaining");
        const Picture p(statisticsWindowPie(50));
        EXPECT_TRUE(p.is(64, 10, clBlue));
        EXPECT_TRUE(p.is(20, 20, clBlue));
        EXPECT_TRUE(p.is(64, 45, clFuchsia));
        EXPECT_TRUE(p.is(110, 35, clFuchsia));
        // The used part ends at 3 o'clock, and the visible rim lies along the lower half, so none
        // of it is used yet.
        EXPECT_EQ(p.count(dimUsed), 0);
        // The tolerance scales with the face: for 5000 coloured pixels the halves may differ by
        // 300.
        EXPECT_NEAR(p.count(clBlue), p.count(clFuchsia), 0.06 * (p.count(clBlue) + p.count(clFuchsia)));
    }
    {
        SCOPED_TRACE("51: just past half, still no cut across the rim");
        const Picture p(statisticsWindowPie(51));
        EXPECT_EQ(p.count(dimUsed), 0);
        EXPECT_GT(p.count(dimBase), 1000);
        EXPECT_TRUE(p.is(64, 45, clFuchsia));
    }
    {
        SCOPED_TRACE("75: the cut at 6 o'clock, the rim right of it used");
        const Picture p(statisticsWindowPie(75));
        // These 11 rows span the rim's whole depth at x 64, down to the last row of the picture.
        for (int y = 53; y <= 63; ++y) {
            EXPECT_TRUE(p.is(64, y, clBlack)) << y;
        }
        EXPECT_TRUE(p.is(100, 50, dimUsed));
        EXPECT_TRUE(p.is(28, 50, dimBase));
        EXPECT_TRUE(p.is(64, 10, clBlue));    // 12 o'clock
        EXPECT_TRUE(p.is(95, 40, clBlue));    // between 3 and 6 o'clock
        EXPECT_TRUE(p.is(33, 40, clFuchsia)); // between 6 and 9 o'clock
    }
    {
        SCOPED_TRACE("98: the rest of the rim is left unfilled");
        const Picture p(statisticsWindowPie(98));
        EXPECT_EQ(p.count(dimBase), 0);
        EXPECT_GT(p.count(dimUsed), 1000);
        EXPECT_GT(p.count(clFuchsia), 0);
        // An exact split would give 2 / 98, about 0.02, so the bound leaves room for pixels lost
        // to outlines.
        EXPECT_LT(p.count(clFuchsia), 0.04 * p.count(clBlue));
    }
    {
        SCOPED_TRACE("100: the top face all used");
        const Picture p(statisticsWindowPie(100));
        EXPECT_EQ(p.count(clFuchsia), 0);
        EXPECT_EQ(p.count(dimBase), 0);
        EXPECT_GT(p.count(clBlue), 4000);
    }
}

// The moving edge ends on the top face's outline at every percentage, so the used sector never spills over the
// whole face: the used share of the face follows the percentage.
TEST(PieTest, UsedShareFollowsThePositionEverywhere)
{
    // Starts below any possible count, so position 0 passes with no used pixels.
    int previous = -1;
    for (int position = 0; position <= 100; ++position) {
        const Picture p(statisticsWindowPie(position));
        const double used = p.count(clBlue);
        // Outline pixels belong to neither colour and stay out of the total; at 30 the share must
        // lie between 0.27 and 0.33.
        const double face = used + p.count(clFuchsia);
        EXPECT_NEAR(used / face, position / 100.0, 0.03) << position;
        EXPECT_GE(used, previous) << position;
        previous = static_cast<int>(used);
    }
}

TEST(PieTest, PositionIsClampedAndColoursSetTheirShades)
{
    TSimplePie pie;
    pie.setPosition(150);
    EXPECT_EQ(pie.Position(), 100);
    pie.setPosition(-1);
    EXPECT_EQ(pie.Position(), 0);
    pie.setUsedcolor(clLime);
    // Each channel is halved rounding down, 0xFF to 0x7F, and red sits in the low byte of a
    // TColor.
    EXPECT_EQ(pie.DimUsed(), 0x007F00u);
    pie.setBasecolor(clRed);
    EXPECT_EQ(pie.DimBase(), 0x00007Fu);
}

TEST(PieTest, BackgroundIsLeftOutWhenShown)
{
    const TSimplePie pie = statisticsWindowPie(30);
    const QImage shown = pie.TransparentBitmap();
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(127, 63)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(64, 27)), 255);
    // At 30 the sector has passed 12 o'clock, which is 25, so this point is used; rgba() makes the
    // comparison cover opacity too.
    EXPECT_EQ(shown.pixel(64, 10), ToQColor(clBlue).rgba());
}
