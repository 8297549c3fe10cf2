// Renders one of the program's faces to a PNG file: tarnivelo_screenshots NAME FILE. The names are the sections
// of scripts/screenshots; each shows its window as the user sees it, with sample figures in place of a live meter.

#include "rules/MonitorSnapshot.h"
#include "ui/Tfminivis.h"
#include "ui/Tfsobre.h"
#include "ui/TrayPictures.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <map>

using namespace tarnivelo;

namespace {

// The tray's 16 x 16 picture at its own size beside an enlargement, on a panel-grey ground.
QImage trayShot(const QImage& picture)
{
    const int scale = 8;
    QImage shot(16 + 8 + 16 * scale, 16 * scale, QImage::Format_ARGB32);
    shot.fill(QColor(0x40, 0x40, 0x40));
    QImage composed = shot;
    {
        QPainter painter(&composed);
        painter.drawImage(0, (16 * scale - 16) / 2, picture);
        painter.drawImage(QRect(24, 0, 16 * scale, 16 * scale), picture);
    }
    return composed;
}

// Shows a window, lets it paint, and grabs it as the screen shows it.
QImage windowShot(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        qWarning("window not exposed: the picture may be blank");
    }
    QTest::qWait(200);
    return window->grab().toImage();
}

const std::map<QString, std::function<QImage()>>& shots()
{
    static const std::map<QString, std::function<QImage()>> all{
        {QStringLiteral("tray-idle"), [] { return trayShot(ui::IdlePicture()); }},
        {QStringLiteral("tray-meter"), [] { return trayShot(ui::DrawTraySpeedMeter(3400, 5120, 900, 5120)); }},
        {QStringLiteral("minivis"),
         [] {
             auto* minivis = new ui::Tfminivis(QRect(20, 20, 160, 30));
             minivis->setText(QStringLiteral("D: 1.25 MB, U: 310.42 KB\nLigado: 00:12:45"));
             return windowShot(minivis);
         }},
        {QStringLiteral("minivis-aviso"),
         [] {
             auto* minivis = new ui::Tfminivis(QRect(20, 20, 160, 16));
             minivis->setText(QStringLiteral("D: 1.25 MB, U: 310.42 KB"));
             minivis->showAviso(QStringLiteral("Já usou 80% do tráfego nacional incluído: 4.00 GB de 5.00 GB."));
             return windowShot(minivis);
         }},
        {QStringLiteral("sobre"), [] { return windowShot(new ui::Tfsobre()); }},
    };
    return all;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 3 || shots().count(args[1]) == 0) {
        err << "usage: tarnivelo_screenshots NAME FILE; names:";
        for (const auto& [name, shot] : shots()) {
            err << ' ' << name;
        }
        err << '\n';
        return 2;
    }
    const QImage image = shots().at(args[1])();
    if (image.isNull() || !image.save(args[2], "PNG")) {
        err << "could not render " << args[1] << " to " << args[2] << '\n';
        return 1;
    }
    return 0;
}
