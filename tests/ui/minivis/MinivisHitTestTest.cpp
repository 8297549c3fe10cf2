#include "ui/MinivisHitTest.h"

#include <gtest/gtest.h>

using namespace tarnivelo::ui;

struct HitCase {
    QPoint point;
    QSize window;
    HitZone zone;
};

class MinivisHitTestTable : public ::testing::TestWithParam<HitCase> {};

TEST_P(MinivisHitTestTable, AnswersTheZone)
{
    const HitCase& c = GetParam();
    EXPECT_EQ(MinivisHitTest(c.point, c.window), c.zone) << c.point.x() << "," << c.point.y();
}

const QSize kBig(100, 60);
const QSize kStrip(160, 16);

INSTANTIATE_TEST_SUITE_P(
    Table, MinivisHitTestTable,
    ::testing::Values(
        // The 3-pixel bands, tested before the corners: 2 from the left and 2 from the top is the left edge.
        HitCase{{0, 30}, kBig, HitZone::Left}, HitCase{{2, 2}, kBig, HitZone::Left},
        HitCase{{2, 59}, kBig, HitZone::Left}, HitCase{{50, 0}, kBig, HitZone::Top},
        HitCase{{99, 2}, kBig, HitZone::Top}, HitCase{{97, 30}, kBig, HitZone::Right},
        HitCase{{99, 58}, kBig, HitZone::Right}, HitCase{{50, 57}, kBig, HitZone::Bottom},
        HitCase{{3, 57}, kBig, HitZone::Bottom},
        // Within 19 pixels of a corner, inside the bands.
        HitCase{{3, 3}, kBig, HitZone::TopLeft}, HitCase{{18, 18}, kBig, HitZone::TopLeft},
        HitCase{{3, 56}, kBig, HitZone::BottomLeft}, HitCase{{18, 41}, kBig, HitZone::BottomLeft},
        HitCase{{81, 3}, kBig, HitZone::TopRight}, HitCase{{96, 18}, kBig, HitZone::TopRight},
        HitCase{{96, 56}, kBig, HitZone::BottomRight}, HitCase{{81, 41}, kBig, HitZone::BottomRight},
        // Beyond the corners' reach.
        HitCase{{19, 18}, kBig, HitZone::Client}, HitCase{{18, 19}, kBig, HitZone::Client},
        HitCase{{80, 18}, kBig, HitZone::Client}, HitCase{{50, 30}, kBig, HitZone::Client},
        // The default 160 x 16 strip: the corner zones take its ends, the middle moves it.
        HitCase{{10, 8}, kStrip, HitZone::TopLeft}, HitCase{{150, 8}, kStrip, HitZone::TopRight},
        HitCase{{80, 8}, kStrip, HitZone::Client}, HitCase{{80, 13}, kStrip, HitZone::Bottom}));

TEST(MinivisHitTest, ZonesResizeTheirEdges)
{
    EXPECT_EQ(EdgesOf(HitZone::Left), Qt::LeftEdge);
    EXPECT_EQ(EdgesOf(HitZone::BottomRight), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(EdgesOf(HitZone::TopLeft), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(EdgesOf(HitZone::Client), Qt::Edges());
}
