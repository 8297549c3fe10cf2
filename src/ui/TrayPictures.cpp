#include "ui/TrayPictures.h"

#include <QPainter>

namespace tarnivelo::ui {

namespace {
constexpr int kSize = 16;
constexpr int kBarBase = 14; // the row below the bars' bottom row
constexpr int kBarRows = 12;

QImage loadPicture(const QString& path)
{
    QImage picture(path);
    if (picture.isNull()) {
        // A build without its pictures still gives the tray something of the right size to show.
        picture = QImage(kSize, kSize, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
    }
    return picture.convertToFormat(QImage::Format_ARGB32);
}

void drawBar(QPainter& painter, int left, int rows, const QColor& colour)
{
    if (rows > 0) {
        painter.fillRect(QRect(left, kBarBase - rows, 5, rows), colour);
    }
}
} // namespace

// Decoded once: the meter is drawn at every speed measurement, and decoding its PNG each time would cost more than
// the rest of the tick together.
QImage IdlePicture()
{
    static const QImage picture = loadPicture(QStringLiteral(":/pictures/idle16.png"));
    return picture;
}

QImage MeterBackground()
{
    static const QImage picture = loadPicture(QStringLiteral(":/pictures/meter16.png"));
    return picture;
}

int MeterBarRows(quint32 speed, quint32 fullScale)
{
    if (fullScale == 0) {
        return speed > 0 ? kBarRows : 0;
    }
    // Whole-number arithmetic, so that a speed at exactly half a row rounds the same way on every machine.
    const quint64 scaled = quint64(speed) * kBarRows;
    quint64 rows = scaled / fullScale;
    const quint64 twiceRest = (scaled % fullScale) * 2;
    if (twiceRest > fullScale || (twiceRest == fullScale && rows % 2 == 1)) {
        ++rows;
    }
    return int(qMin<quint64>(rows, kBarRows));
}

QImage DrawTraySpeedMeter(quint32 vdown, quint32 maxvdown, quint32 vup, quint32 maxvup)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(0, 0, MeterBackground());
    drawBar(painter, 2, MeterBarRows(vdown, maxvdown), QColor(0, 255, 0));
    drawBar(painter, 9, MeterBarRows(vup, maxvup), QColor(255, 255, 0));
    painter.end();
    return image;
}

} // namespace tarnivelo::ui
