/*
 * Checks that the statistics window is fed by the monitor's ticks whether or not it is visible.
 * The wiring gives out the window before it is ever shown; its graph is compared as an image and
 * its figures are read from labels by name.
 */
#include "WiringFixture.h"

#include "app/DesktopWiring.h"
#include "ui/Tfestat.h"

#include <QLabel>
#include <QTabWidget>

namespace tarnivelo::app::testing {
namespace {

QString labelText(const ui::Tfestat& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

class StatisticsWiringTest : public WiringTest {};

TEST_F(StatisticsWiringTest, WindowFollowsTheMonitorHiddenOrShown)
{
    prepare([](rules::Settings& settings, rules::MonthTotals&) { settings.top.tempactmv = 1; });
    table.plug(QStringLiteral("eth0"), 1000, 1000);
    monitor::Tfprincipal& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    ui::Tfestat& window = wiring.statistics();
    EXPECT_FALSE(window.isVisible());
    // Taken before the first tick, as the empty graph to compare with.
    const QImage cleared = window.downloadGraph();

    // Hidden: the graphs move with every measurement, the figures wait.
    quint64 rx = 1000;
    for (int second = 0; second < 5; ++second) {
        rx += 4096;
        table.counters(rx, 1000);
        tick();
    }
    EXPECT_NE(window.downloadGraph(), cleared);
    // Five ticks have passed, yet the duration is still blank because the window is hidden.
    EXPECT_EQ(labelText(window, "Lduracao"), QString());

    // Shown: the figures of the last tick at once, on the first page, and every tick after that.
    window.PageControl1()->setCurrentIndex(1);
    // Showing the window fills in the figures without waiting for a tick and returns it from the
    // second page to the first.
    wiring.showStatistics();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.PageControl1()->currentIndex(), 0);
    const QString shown = labelText(window, "Lduracao");
    // The last digit is left open: the test needs a duration under ten seconds, not an exact one.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("00:00:0"))) << shown.toStdString();
    tick();
    EXPECT_NE(labelText(window, "Lduracao"), shown);
    EXPECT_NE(labelText(window, "Ldownload"), QString());
    window.close();
}

} // namespace
} // namespace tarnivelo::app::testing
