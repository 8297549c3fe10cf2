#include "ui/ShareBarDelegate.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using tarnivelo::ui::ShareBarDelegate;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBar = qRgb(0x2F, 0x6F, 0xB5);

// A white cell 104 by 16 pixels with the bar of `tenths` drawn in it.
QImage cell(int tenths)
{
    QImage image(104, 16, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    ShareBarDelegate::paintBar(painter, image.rect(), tenths);
    return image;
}

} // namespace

// Inside a margin of 2 pixels across and 3 up and down, the 100 pixels across are the whole: the bar runs from
// the left for the share's part of them, at least one pixel for a share above nothing.
TEST(ShareBarDelegate, TheBarIsTheSharesPartOfTheCell)
{
    const struct {
        int tenths;
        int pixels;
    } cases[] = {{0, 0}, {1, 1}, {4, 1}, {250, 25}, {500, 50}, {591, 59}, {995, 100}, {1000, 100}};
    for (const auto& c : cases) {
        const QImage image = cell(c.tenths);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool inBar = y >= 3 && y < 13 && x >= 2 && x < 2 + c.pixels;
                ASSERT_EQ(image.pixel(x, y), inBar ? kBar : kWhite) << "share " << c.tenths << " at " << x << "," << y;
            }
        }
    }
}

TEST(ShareBarDelegate, ACellTooSmallForABarIsLeftAlone)
{
    QImage image(4, 6, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    ShareBarDelegate::paintBar(painter, image.rect(), 1000);
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            EXPECT_EQ(image.pixel(x, y), kWhite) << x << "," << y;
        }
    }
}
