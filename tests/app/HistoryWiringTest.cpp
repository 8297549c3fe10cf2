#include "WiringFixture.h"

#include "app/DesktopTray.h"
#include "app/DesktopWiring.h"
#include "store/HistoryDatabase.h"
#include "ui/Tfhistorico.h"
#include "ui/TrayMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>

namespace tarnivelo::app::testing {

namespace {

class HistoryWiringTest : public WiringTest {
protected:
    // The form at start, with an interface whose connection opens at the first tick.
    monitor::Tfprincipal& startOnAnInterface()
    {
        prepare();
        table.plug(QStringLiteral("eth0"), 0, 0);
        return start();
    }

    // The download of the last 48 hours in the history file, read as another program would.
    qint64 downloadOnDisk() const
    {
        store::HistoryDatabase db(folder + QLatin1Char('/') + store::HistoryDatabase::fileName());
        EXPECT_TRUE(db.openReadOnly()) << db.error().toStdString();
        qint64 bytes = 0;
        for (const store::HistoryRow& row : db.hours(0)) {
            bytes += row.amount.all.download;
        }
        return bytes;
    }
};

qint64 downloadShown(ui::Tfhistorico& window)
{
    return window.horas().model().totals().all.download;
}

} // namespace

// The tray's "&Histórico..." opens "Tarnivelo - Histórico" on the last tick's moment. While it is shown it reads
// the history again at the tick of each of the monitor's minute writes, so it shows what is in the file and is
// never a write behind; between two writes it stays as it is. Opened again after a close, it reads at once.
TEST_F(HistoryWiringTest, TheTrayOpensTheHistoryWhichReadsEachOfTheMonitorsWrites)
{
    auto& form = startOnAnInterface();
    DesktopWiring wiring(form, boxes, fixtureClock);
    tick();
    ASSERT_TRUE(form.connection().connected);

    QAction* entry = wiring.tray().menu()->ihistorico();
    EXPECT_EQ(entry->text(), QStringLiteral("&Histórico..."));
    entry->trigger();
    QPointer<ui::Tfhistorico> window = wiring.historyWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnivelo - Histórico"));
    EXPECT_EQ(downloadShown(*window), 0);
    entry->trigger();
    EXPECT_EQ(wiring.historyWindow(), window.data()) << "one window, brought forward";

    quint64 rx = 0;
    int readings = 0;
    qint64 shown = 0;
    for (int second = 0; second < 190; ++second) {
        rx += 1000;
        table.counters(rx, 100);
        tick();
        const qint64 now = downloadShown(*window);
        EXPECT_EQ(now, downloadOnDisk()) << "at " << this->now.toString().toStdString();
        if (now != shown) {
            shown = now;
            ++readings;
        }
    }
    // 10:00:02 to 10:03:11: the connection's three whole minutes were written, each shown at once.
    EXPECT_EQ(readings, 3);
    EXPECT_GT(shown, 0);

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    entry->trigger();
    ASSERT_NE(wiring.historyWindow(), nullptr);
    EXPECT_EQ(downloadShown(*wiring.historyWindow()), downloadOnDisk());
    wiring.historyWindow()->close();
}

} // namespace tarnivelo::app::testing
