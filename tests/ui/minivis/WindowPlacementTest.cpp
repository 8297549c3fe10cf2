/*
 * Checks, from a table of rectangles, which top-left corner PositionWithin() gives a window so
 * that it stays on a screen's free area. The rows cover windows that already fit, windows past an
 * edge, and windows larger than the area, on a first screen and on one whose left edge is not
 * zero.
 */
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

using tarnivelo::ui::PositionWithin;

namespace {

struct PlacementCase {
    // Printed when the row fails, since the parameterized tests themselves are only numbered.
    const char* name;
    QRect window;
    QRect area;
    QPoint expected;
};

class PositionWithinTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PositionWithinTable, KeepsTheWindowOnTheArea)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(PositionWithin(c.window, c.area), c.expected) << c.name;
}

// A 1280 x 1024 screen with a 28-pixel panel along its top, and a second screen of 1024 x 768 to its right.
const QRect kFirst(0, 28, 1280, 996);
const QRect kSecond(1280, 0, 1024, 768);

// A far edge is the area's start plus its length: kFirst ends at 28 + 996 = 1024, so a 60-high
// window at 1000 moves up to 964. For a 1400-wide window the same sum gives 1280 - 1400 = -120;
// the expected 0 shows that the left edge wins when both cannot fit.
INSTANTIATE_TEST_SUITE_P(
    Table, PositionWithinTable,
    ::testing::Values(
        PlacementCase{"fits where it is", {100, 100, 320, 60}, kFirst, {100, 100}},
        PlacementCase{"touching the right edge", {960, 100, 320, 60}, kFirst, {960, 100}},
        PlacementCase{"near the right edge: left to end on it", {1045, 100, 320, 60}, kFirst, {960, 100}},
        PlacementCase{"near the bottom edge: up to end on it", {500, 1000, 320, 60}, kFirst, {500, 964}},
        PlacementCase{"in the bottom right corner: both", {1200, 1010, 320, 60}, kFirst, {960, 964}},
        PlacementCase{"above the free area, on the panel: down onto it", {100, 0, 320, 60}, kFirst, {100, 28}},
        PlacementCase{"beyond the left edge: right onto it", {-50, 100, 320, 60}, kFirst, {0, 100}},
        PlacementCase{"wider than the screen: its left edge on the screen's", {300, 100, 1400, 60}, kFirst, {0, 100}},
        PlacementCase{
            "taller than the screen: its top edge on the free area's", {100, 500, 320, 1100}, kFirst, {100, 28}},
        PlacementCase{"the second screen, fitting", {1300, 10, 320, 60}, kSecond, {1300, 10}},
        PlacementCase{"near the second screen's right edge", {2200, 10, 320, 60}, kSecond, {1984, 10}},
        PlacementCase{"near the second screen's bottom edge", {1500, 750, 320, 60}, kSecond, {1500, 708}},
        PlacementCase{"wider than the second screen", {1400, 10, 1100, 60}, kSecond, {1280, 10}}));

} // namespace
