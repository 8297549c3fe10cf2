/*
 * Checks the 16 x 16 tray pictures pixel by pixel: the speed meter, the empty meter background and
 * the idle face. The meter tests look for exact bar colours in given columns and compare the rows
 * found with a table of speeds and full scales. A bar has twelve rows, 2 to 13, and fills from the
 * bottom up, so a list of rows describes both its height and its position.
 */
#include "ui/TrayPictures.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace tarnivelo::ui;

namespace {

// Fully opaque, as qRgb() sets alpha to 255. pixel() returns alpha too, so a translucent lime or
// yellow would not count as part of a bar.
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);

// The rows of `column` painted in `colour`, top to bottom.
std::vector<int> rowsIn(const QImage& image, int column, QRgb colour)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(column, y) == colour) {
            rows.push_back(y);
        }
    }
    return rows;
}

// Both ends are included: span(13, 13) is the single bottom row, and span(8, 13) is six rows, half
// a bar.
std::vector<int> span(int first, int last)
{
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) {
        rows.push_back(y);
    }
    return rows;
}

// Every column of a bar holds the same rows, and no column beside it holds any.
void expectBar(const QImage& image, int firstColumn, QRgb colour, const std::vector<int>& rows)
{
    for (int x = firstColumn; x < firstColumn + 5; ++x) {
        EXPECT_EQ(rowsIn(image, x, colour), rows) << "column " << x;
    }
    // The neighbours are columns 1 and 7 for the download bar and 8 and 14 for the upload bar, all
    // inside the picture, so a bar that is too wide or shifted is caught.
    EXPECT_TRUE(rowsIn(image, firstColumn - 1, colour).empty());
    EXPECT_TRUE(rowsIn(image, firstColumn + 5, colour).empty());
}

} // namespace

struct BarCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits, as GoogleTest requires.
    const char* name;
    quint32 speed;
    quint32 fullScale;
    std::vector<int> rows;
};

class MeterBars : public ::testing::TestWithParam<BarCase> {};

// Runs the same numbers through both bars, with the other one at speed 0. That shows they share
// one rule and that neither leaks into the other's columns.
TEST_P(MeterBars, DownloadAndUploadBarsFillTheirRows)
{
    const BarCase& c = GetParam();
    const QImage down = DrawTraySpeedMeter(c.speed, c.fullScale, 0, 5120);
    ASSERT_EQ(down.size(), QSize(16, 16));
    expectBar(down, 2, kLime, c.rows);
    expectBar(down, 9, kYellow, {});

    const QImage up = DrawTraySpeedMeter(0, 5120, c.speed, c.fullScale);
    expectBar(up, 9, kYellow, c.rows);
    expectBar(up, 2, kLime, {});
}

// The height is speed * 12 / fullScale, rounded with halves going to the even number and capped at
// 12. For 3 of 24 that is 1.5, so 2 rows (12 and 13); 5 of 24 is 2.5 and also gives 2; 7 of 24 is
// 3.5 and gives 4; 51 of 1200 is 0.51 and gives 1. A full scale of 0 must not be divided by: a
// speed then fills the bar, and no speed leaves it empty. The largest speed times 12 no longer
// fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, MeterBars,
                         ::testing::Values(BarCase{"full", 5120, 5120, span(2, 13)},
                                           BarCase{"half", 2560, 5120, span(8, 13)},
                                           BarCase{"aboveFullScale", 40000, 5120, span(2, 13)},
                                           BarCase{"none", 0, 5120, {}}, BarCase{"halfRowRoundsToEven0", 1, 24, {}},
                                           BarCase{"oneAndAHalfRoundsTo2", 3, 24, span(12, 13)},
                                           BarCase{"twoAndAHalfRoundsTo2", 5, 24, span(12, 13)},
                                           BarCase{"threeAndAHalfRoundsTo4", 7, 24, span(10, 13)},
                                           BarCase{"justOverHalfARowRoundsUp", 51, 1200, span(13, 13)},
                                           BarCase{"fullScaleZeroWithSpeed", 100, 0, span(2, 13)},
                                           BarCase{"fullScaleZeroWithoutSpeed", 0, 0, {}},
                                           BarCase{"largestSpeed", 0xFFFFFFFFu, 0xFFFFFFFFu, span(2, 13)}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

TEST(MeterBars, BothBarsAtOnceOverTheBackground)
{
    const QImage image = DrawTraySpeedMeter(2560, 5120, 5120, 5120);
    expectBar(image, 2, kLime, span(8, 13));
    expectBar(image, 9, kYellow, span(2, 13));
    // Above the download bar its frame's inside still shows, and outside the frames the panel shows through.
    const QImage background = MeterBackground();
    // The download bar is half full and starts at row 8, so rows 2 to 7 must equal the untouched
    // background.
    for (int y = 2; y < 8; ++y) {
        for (int x = 2; x <= 6; ++x) {
            EXPECT_EQ(image.pixel(x, y), background.pixel(x, y));
        }
    }
    for (QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)}) {
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
    }
}

TEST(TrayPictures, MeterBackgroundHasTwoFramedColumns)
{
    const QImage background = MeterBackground();
    ASSERT_EQ(background.size(), QSize(16, 16));
    // Opaque frame insides at columns 2-6 and 9-13, rows 2-13; a download inside in greens, an upload in olives.
    for (int y = 2; y <= 13; ++y) {
        // Columns 7 and 8, between the two frames' insides, are left out of the check.
        for (int x : {2, 3, 4, 5, 6, 9, 10, 11, 12, 13}) {
            EXPECT_EQ(qAlpha(background.pixel(x, y)), 255) << x << "," << y;
        }
        for (int x = 2; x <= 6; ++x) {
            const QColor c = QColor::fromRgb(background.pixel(x, y));
            EXPECT_GT(c.green(), c.red());
            EXPECT_GT(c.green(), c.blue());
        }
        for (int x = 9; x <= 13; ++x) {
            const QColor c = QColor::fromRgb(background.pixel(x, y));
            // Equal red and green with less blue is what makes a shade olive.
            EXPECT_EQ(c.red(), c.green());
            EXPECT_GT(c.green(), c.blue());
        }
    }
    // The outermost ring is transparent.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(qAlpha(background.pixel(i, 0)), 0);
        EXPECT_EQ(qAlpha(background.pixel(i, 15)), 0);
        EXPECT_EQ(qAlpha(background.pixel(0, i)), 0);
        EXPECT_EQ(qAlpha(background.pixel(15, i)), 0);
    }
}

TEST(TrayPictures, IdlePictureIsARoundFace)
{
    const QImage idle = IdlePicture();
    ASSERT_EQ(idle.size(), QSize(16, 16));
    // Transparent corners around an opaque middle are enough to tell a round face from a filled
    // square.
    EXPECT_EQ(qAlpha(idle.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(idle.pixel(15, 15)), 0);
    EXPECT_EQ(qAlpha(idle.pixel(7, 7)), 255);
    EXPECT_NE(idle, MeterBackground());
}
