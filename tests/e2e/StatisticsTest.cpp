#include "MeterFixture.h"

#include "rules/Cp1252.h"

#include <QFile>
#include <QImage>
#include <QThread>

#include <map>

using namespace tarnivelo::e2e;

namespace {
constexpr QRgb kTrace = 0xFF00FF00; // the download trace, lime
constexpr QRgb kGrid = 0xFF008000;  // the download graph's grid, green

// The rows of the download trace in a picture of the statistics window: lime pixels in the columns that carry
// the graph's horizontal grid (the meter beside it has none), counted per row.
std::map<int, int> traceRows(const QImage& window)
{
    const QImage image = window.convertToFormat(QImage::Format_ARGB32);
    std::map<int, int> rows;
    for (int x = 0; x < image.width(); ++x) {
        int grid = 0;
        for (int y = 0; y < image.height(); ++y) {
            grid += image.pixel(x, y) == kGrid ? 1 : 0;
        }
        if (grid < 5) {
            continue;
        }
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) == kTrace) {
                ++rows[y];
            }
        }
    }
    return rows;
}

// Not a level line: the trace spreads over many rows, and no single row holds most of it.
bool notFlat(const std::map<int, int>& rows)
{
    int total = 0;
    int most = 0;
    for (const auto& [row, count] : rows) {
        total += count;
        most = std::max(most, count);
    }
    return rows.size() >= 10 && most * 10 < total * 8;
}
} // namespace

TEST_F(MeterTest, StatisticsWindowDrawsTheConnectionsSpeed)
{
    // Speeds measured every second; the window shown at start and its picture written after each measurement.
    {
        QFile settings(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write(tarnivelo::rules::Cp1252::encode(QStringLiteral("tempactmv=1\r\n")));
    }
    const QString picture = m_root.filePath(QStringLiteral("estatisticas.png"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("TARNIVELO_STATISTICS_GRAB"), picture);
    Meter& meter = startMeter(env);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(waitForConnection().size(), 15);

    // Bursts of download with quiet seconds between them.
    for (int burst = 0; burst < 4; ++burst) {
        sendTraffic(300, 1200, true);
        QThread::msleep(1500);
    }
    std::map<int, int> rows;
    const bool drawn = waitFor(
        [&] {
            rows = traceRows(QImage(picture));
            return notFlat(rows);
        },
        10'000);
    ASSERT_TRUE(drawn) << "the trace spans " << rows.size() << " rows; errors: " << meter.errors().toStdString();
}
