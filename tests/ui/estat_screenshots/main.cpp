// Renders both pages of the statistics window with sample figures of a connection in progress, for the README.
// Usage: screenshot_estat FOLDER  (writes estatisticas-ligacao.png and estatisticas-totais.png)

#include "rules/Calendar.h"
#include "ui/Tfestat.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>

#include <cmath>

namespace rules = tarnivelo::rules;

// Returns 2 for a wrong number of arguments, and 1 if the window is not exposed or an image cannot
// be saved.
int main(int argc, char* argv[])
{
    // Takes the options Qt knows out of argc and argv, so the arguments are counted only after
    // this.
    QApplication app(argc, argv);
    if (argc != 2) {
        qCritical("usage: screenshot_estat FOLDER");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    rules::TickSnapshot s;
    s.now = QDateTime(QDate(2026, 4, 18), QTime(21, 40, 12));
    s.settings.top.diareset = 1;
    s.settings.top.trafinctot = 5LL * 1024 * 1024 * 1024;
    s.settings.top.trafadtot = 0.25;
    s.settings.top.maxvdown = 512 * 1024;
    s.settings.top.maxvup = 128 * 1024;
    s.totals.mur = rules::MonthIndex(QDate(2026, 4, 1));
    s.totals.totdur = 143 * 3600 + 17 * 60 + 41;
    s.totals.totcusto = 12.37;
    s.totals.custotraf = 0.75;
    // The first two figures are sums of the later pairs: 1342177280 + 3274912563 = 4617089843 and
    // 125829120 + 276824064 = 402653184. The same holds for totc and counted, so change them
    // together.
    s.totals.tot = {4617089843, 402653184, 1342177280, 125829120, 3274912563, 276824064};
    s.totals.totc = {5905580032, 511705088, 1677721600, 157286400, 4227858432, 354418688};
    s.periodName = QStringLiteral("Económico");
    rules::CurrentConnection& c = s.conn;
    c.connected = true;
    c.inicio = rules::Moment::fromDateTime(QDateTime(QDate(2026, 4, 18), QTime(20, 12, 3)));
    // Equals now less inicio: 20:12:03 to 21:40:12 is 1 h 28 min 9 s, or 5289 seconds.
    c.sduracao = 5289;
    c.econ = true;
    c.custol = 0.42;
    c.counted = {318767104, 20971520, 94371840, 6291456, 224395264, 14680064};
    c.c = c.counted;
    c.vdown = 301 * 1024;
    c.vup = 41 * 1024;

    rules::SpeedSample sample{0, 0, s.settings.top.maxvdown, s.settings.top.maxvup, true};
    tarnivelo::ui::Tfestat window;
    // A few minutes of a download that speeds up and settles, with an upload that follows it.
    for (int step = 0; step < 125; ++step) {
        const double t = step / 124.0;
        const double level = 0.15 + 0.55 * t + 0.15 * std::sin(step * 0.45) + 0.05 * std::sin(step * 1.7);
        sample.vdown = static_cast<quint32>(std::clamp(level, 0.0, 1.0) * sample.maxvdown);
        // The upload level can fall below zero: at step 10 cos(9) is about -0.91 and level is near
        // 0. Without the clamp a negative double would be cast to an unsigned type, which is
        // undefined.
        sample.vup =
            static_cast<quint32>(std::clamp(level * 0.6 + 0.1 * std::cos(step * 0.9), 0.0, 1.0) * sample.maxvup);
        window.ActualizarVel(sample);
    }
    window.Actualizar(s);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        qCritical("the window was never shown");
        return 1;
    }
    const std::pair<int, const char*> pages[] = {{0, "estatisticas-ligacao.png"}, {1, "estatisticas-totais.png"}};
    for (const auto& [page, name] : pages) {
        window.PageControl1()->setCurrentIndex(page);
        // Runs the event loop for 50 ms, so pending layout and paint events of the page just
        // chosen are handled before the grab.
        QTest::qWait(50);
        if (!window.grab().save(folder.filePath(QString::fromLatin1(name)))) {
            qCritical("cannot write %s", name);
            return 1;
        }
    }
    return 0;
}
