/*
 * Loads the served page in headless Chromium, takes a screenshot and judges it by counting pixels
 * of known colours. It covers what tests of the raw replies can't: that a browser really draws the
 * page and its graphs. Without Chromium the test is skipped.
 */
#include "ServerFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tarnivelo::nettest {
namespace {

// Each channel may differ by up to `tolerance`, and 0 asks for the exact colour. With 40, (30,
// 220, 0) still counts as pure green; (50, 255, 0) does not.
int countColour(const QImage& image, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// A real browser loads the page with its two graphs; the screenshot must be the page: its background, and both
// graph traces drawn (the traces' colours appear nowhere else on the page).
TEST_F(ServerTest, BrowserShowsThePageWithItsGraphs)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    }
    // A fresh profile for each run, so no cached page or running browser can interfere.
    QTemporaryDir profile;
    QTemporaryDir out;
    const QString shot = out.filePath(QStringLiteral("page.png"));
    const ProcessResult run =
        runWithEvents(chromium,
                      {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                       QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                       QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                       QStringLiteral("--disable-sync"), QStringLiteral("--hide-scrollbars"),
                       QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--window-size=640,860"),
                       QStringLiteral("--screenshot=") + shot, url(QStringLiteral("/"))},
                      90'000);
    ASSERT_TRUE(run.finished) << run.err.constData();
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << run.err.constData();
    EXPECT_EQ(image.size(), QSize(640, 860));
    // That is 64,000 of the 550,400 pixels, as much as a hundred full rows.
    EXPECT_GT(countColour(image, qRgb(0xEB, 0xEA, 0xE1), 0), 640 * 100) << "the page's background";
    EXPECT_GT(countColour(image, qRgb(0xD9, 0xD6, 0xC5), 0), 10'000) << "the table's cells";
    EXPECT_GT(countColour(image, qRgb(0, 255, 0), 40), 300) << "the download graph";
    EXPECT_GT(countColour(image, qRgb(255, 0, 0), 40), 300) << "the upload graph";
    const QString keep = qEnvironmentVariable("TARNIVELO_SCREENSHOT");
    if (!keep.isEmpty()) {
        // QFile::copy doesn't overwrite, so an earlier screenshot has to go first. The original
        // vanishes with its temporary directory.
        QFile::remove(keep);
        QFile::copy(shot, keep);
    }
}

} // namespace
} // namespace tarnivelo::nettest
