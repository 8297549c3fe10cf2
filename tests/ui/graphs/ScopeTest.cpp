#include "ui/TScope.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using namespace tarnivelo::ui;

namespace {
// The statistics window's download graph.
void setUpAsInTheStatisticsWindow(TScope& scope)
{
    scope.setSize(250, 77);
    scope.setBaseline(0);
    scope.setGridsize(12);
    scope.setPosition(50);
    scope.setInterval(100);
    scope.setColor(clBlack);
    scope.setGridcolor(clGreen);
    scope.setLinecolor(clLime);
    scope.setBasecolor(clRed);
    scope.Clear();
}

bool is(const TScope& scope, int x, int y, TColor color)
{
    return scope.Bitmap().pixel(x, y) == ToQColor(color).rgb();
}

std::set<int> rowsWhere(const TScope& scope, int x, TColor color)
{
    std::set<int> rows;
    for (int y = 0; y < scope.Height(); ++y) {
        if (is(scope, x, y, color)) {
            rows.insert(y);
        }
    }
    return rows;
}
} // namespace

TEST(ScopeTest, StatisticsWindowGridHasNoVisibleBaseLine)
{
    TScope scope;
    setUpAsInTheStatisticsWindow(scope);
    EXPECT_EQ(scope.BaseRow(), 77);
    // Horizontal grid lines across the whole width, at rows 65, 53, 41, 29, 17 and 5.
    const std::set<int> gridRows{5, 17, 29, 41, 53, 65};
    for (int x : {0, 1, 100, 247, 248}) {
        EXPECT_EQ(rowsWhere(scope, x, clGreen), gridRows) << "column " << x;
    }
    // Vertical grid lines in columns 249, 237, ... 9, full height.
    for (int x = 0; x < 250; ++x) {
        const bool line = (249 - x) % 12 == 0;
        EXPECT_EQ(rowsWhere(scope, x, clGreen).size(), line ? 77u : gridRows.size()) << "column " << x;
    }
    for (int y = 0; y < 77; ++y) {
        for (int x = 0; x < 250; ++x) {
            ASSERT_FALSE(is(scope, x, y, clRed)) << x << "," << y;
        }
    }
}

TEST(ScopeTest, ScrollingGridLineEverySixStepsMatchesTheClearedGrid)
{
    TScope scope;
    setUpAsInTheStatisticsWindow(scope);
    scope.setPosition(0); // the trace runs on row 77, outside the picture
    const QImage cleared = scope.Bitmap().copy();
    for (int step = 1; step <= 60; ++step) {
        scope.Advance();
        if (step % 6 == 0) {
            ASSERT_EQ(scope.Bitmap(), cleared) << "step " << step;
        } else {
            ASSERT_NE(scope.Bitmap(), cleared) << "step " << step;
        }
    }
}

TEST(ScopeTest, PositionGivesTheRowOfTheTrace)
{
    struct Case {
        int position;
        int row; // -1: nothing visible
    };
    // height - round(height / 100 * Position), halves to even: 50 gives 77 - round(38.5) = 39.
    const Case cases[] = {{50, 39}, {1, 76}, {100, 0}, {0, -1}, {25, 58}, {99, 1}};
    for (const Case& c : cases) {
        TScope scope;
        setUpAsInTheStatisticsWindow(scope);
        scope.setPosition(c.position);
        // Samples at one value give a level trace; the climb from the base line has scrolled out of the newest
        // two columns by the third.
        scope.Advance();
        scope.Advance();
        scope.Advance();
        const std::set<int> lime = rowsWhere(scope, 248, clLime);
        if (c.row < 0) {
            EXPECT_TRUE(lime.empty()) << c.position;
            EXPECT_TRUE(rowsWhere(scope, 249, clLime).empty()) << c.position;
        } else {
            EXPECT_EQ(lime, std::set<int>{c.row}) << c.position;
            EXPECT_EQ(rowsWhere(scope, 249, clLime), std::set<int>{c.row}) << c.position;
        }
    }
}

TEST(ScopeTest, EachSampleTakesTwoColumnsAndJoinsThePreviousOne)
{
    TScope scope;
    setUpAsInTheStatisticsWindow(scope);
    for (int position : {1, 1, 1, 100, 100}) { // rows 76, 76, 76, 0, 0
        scope.setPosition(position);
        scope.Advance();
    }
    // The newest sample is a level stretch on row 0 over the last 2 columns.
    EXPECT_EQ(rowsWhere(scope, 249, clLime), std::set<int>{0});
    // The climb to it runs without a gap through the 2 columns before, from the stretch on row 76.
    std::set<int> climb;
    for (int x : {246, 247, 248}) {
        const std::set<int> rows = rowsWhere(scope, x, clLime);
        climb.insert(rows.begin(), rows.end());
    }
    for (int y = 0; y <= 76; ++y) {
        EXPECT_TRUE(climb.contains(y)) << y;
    }
    EXPECT_EQ(rowsWhere(scope, 244, clLime), std::set<int>{76});
    EXPECT_EQ(rowsWhere(scope, 245, clLime), std::set<int>{76});
}

TEST(ScopeTest, PositionBeyondTheTopIsClipped)
{
    for (int position : {101, 150, 1000, INT_MAX, -50, INT_MIN}) {
        TScope scope;
        setUpAsInTheStatisticsWindow(scope);
        scope.setPosition(position);
        scope.Advance();
        if (position >= 150) { // steep enough to cross row 0 inside the picture
            EXPECT_TRUE(is(scope, 248, 0, clLime) || is(scope, 249, 0, clLime)) << position;
        }
        scope.Advance();
        EXPECT_EQ(scope.Width(), 250);
        EXPECT_EQ(scope.Height(), 77);
        scope.setPosition(50);
        scope.Advance();
        scope.Advance();
        EXPECT_EQ(rowsWhere(scope, 249, clLime), std::set<int>{39}) << position;
    }
}

TEST(ScopeTest, GridsizeIsStoredEvenTowardZero)
{
    const std::pair<int, int> cases[] = {{13, 12}, {12, 12}, {7, 6}, {16, 16}, {-3, -2}, {1, 0}};
    for (const auto& [written, stored] : cases) {
        TScope scope;
        scope.setGridsize(written);
        EXPECT_EQ(scope.Gridsize(), stored) << written;
        // A spacing below 2 draws no grid and never stalls.
        scope.Clear();
        scope.Advance();
    }
}

TEST(ScopeTest, BaselineDrawsTheBaseLine)
{
    TScope scope;
    scope.setSize(208, 120);
    scope.setGridsize(16);
    scope.setBaseline(50); // 120 - round(60) = row 60
    EXPECT_EQ(scope.BaseRow(), 60);
    EXPECT_EQ(rowsWhere(scope, 0, clRed), std::set<int>{60});
    // Grid rows every 16 pixels above and below it.
    EXPECT_EQ(rowsWhere(scope, 0, clGreen), (std::set<int>{12, 28, 44, 76, 92, 108}));
    // The trace starts on the base line.
    scope.setPosition(50);
    scope.Advance();
    scope.Advance();
    EXPECT_EQ(rowsWhere(scope, 207, clLime), std::set<int>{60});
}

TEST(ScopeTest, ResizeKeepsThePicture)
{
    TScope scope;
    setUpAsInTheStatisticsWindow(scope);
    const QImage before = scope.Bitmap().copy();
    scope.setSize(300, 90);
    EXPECT_EQ(scope.Bitmap().copy(0, 0, 250, 77), before);
}

TEST(ScopeTest, OnUpdateFiresAfterEveryStep)
{
    TScope scope;
    int updates = 0;
    int paints = 0;
    scope.onPaint = [&] { ++paints; };
    scope.OnUpdate = [&](TScope& sender) {
        EXPECT_EQ(&sender, &scope);
        EXPECT_EQ(paints, updates + 1); // painted before the notification
        ++updates;
    };
    scope.Advance();
    scope.Advance();
    EXPECT_EQ(updates, 2);
}
