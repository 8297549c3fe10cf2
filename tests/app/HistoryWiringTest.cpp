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
        for (const store::HistoryRow& row : db.hours(0, now.toSecsSinceEpoch() + 3600)) {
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
// the history again once a minute, at the tick that starts the minute, and so shows what the monitor's minute
// writes put in the file; between two minutes it stays as it is. Opened again after a close, it reads at once.
TEST_F(HistoryWiringTest, TheTrayOpensTheHistoryWhichReadsTheMonitorsWritesOnceAMinute)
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
        if (now != shown) {
            EXPECT_EQ(this->now.time().second(), 0)
                << "read again within a minute, at " << this->now.toString().toStdString();
            EXPECT_EQ(now, downloadOnDisk()) << "at " << this->now.toString().toStdString();
            shown = now;
            ++readings;
        }
    }
    // 10:00:02 to 10:03:11: the connection's whole minutes are written one second after each minute starts, so
    // the window's readings at 10:02 and 10:03 brought the writes of 10:01 and 10:02; 10:03's waits for 10:04.
    EXPECT_EQ(readings, 2);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, downloadOnDisk());

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    entry->trigger();
    ASSERT_NE(wiring.historyWindow(), nullptr);
    EXPECT_EQ(downloadShown(*wiring.historyWindow()), downloadOnDisk());
    wiring.historyWindow()->close();
}

} // namespace tarnivelo::app::testing
