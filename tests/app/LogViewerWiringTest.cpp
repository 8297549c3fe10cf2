#include "WiringFixture.h"

#include "app/DesktopWiring.h"
#include "sources/KernelInterfaceTable.h"
#include "support/NetworkNamespace.h"
#include "ui/LogTableModel.h"
#include "ui/Tfverreg.h"

#include <QCoreApplication>
#include <QPointer>

namespace tarnivelo::app::testing {

namespace {

// The kernel's interface table as seen from inside a namespace the test made.
class NamespacedTable : public sources::InterfaceTable {
public:
    explicit NamespacedTable(QString ns) : m_ns(std::move(ns)) {}
    std::optional<sources::InterfaceRows> ReadLinks() override
    {
        return testsupport::inNamespace(m_ns, [] { return sources::KernelInterfaceTable().ReadLinks(); });
    }
    bool MarkIPv4Addresses(sources::InterfaceRows& rows) override
    {
        return testsupport::inNamespace(m_ns,
                                        [&rows] { return sources::KernelInterfaceTable().MarkIPv4Addresses(rows); });
    }

private:
    QString m_ns;
};

constexpr int kLigacao = 10; // the column of "Ligação" in the default column list

} // namespace

// The viewer is open while a real interface carries a connection; when the interface goes away the monitor logs
// the connection and the viewer shows its row without being asked.
TEST_F(WiringTest, LogViewerShowsAConnectionThatEndsWhileItIsOpen)
{
    if (const QString why = testsupport::namespaceTestsUnavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    testsupport::NamespacePair pair;
    if (const QString failure = pair.Make(QStringLiteral("lv"), QStringLiteral("10.93")); !failure.isEmpty()) {
        if (!pair.available()) {
            GTEST_SKIP() << failure.toStdString();
        }
        FAIL() << failure.toStdString();
    }
    NamespacedTable kernel(pair.nsA);
    prepare([&](rules::Settings& settings, rules::MonthTotals&) { settings.top.placa = pair.veth; });
    monitor::MonitorSeams s = seams();
    s.table = &kernel;
    form = std::make_unique<monitor::Tfprincipal>(s);
    DesktopWiring wiring(*form, boxes, fixtureClock);
    form->FormCreate();

    wiring.OpenLogViewer();
    const QPointer<ui::Tfverreg> viewer = wiring.logViewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->model()->rowCount(), 0);

    tick();
    ASSERT_TRUE(form->connection().connected);
    EXPECT_EQ(testsupport::runCommand(QStringLiteral("ip"), {"netns", "exec", pair.nsA, "ping", "-c", "3", "-i", "0.2",
                                                             "-W", "2", pair.addressB}),
              QString());
    tick();
    tick();
    EXPECT_EQ(viewer->model()->rowCount(), 0);

    ASSERT_EQ(testsupport::NamespacePair::ip({"-n", pair.nsA, "link", "delete", pair.veth}), QString());
    tick();
    ASSERT_FALSE(form->connection().connected);
    ASSERT_EQ(logLines().size(), 1);

    ASSERT_EQ(viewer->model()->rowCount(), 1);
    EXPECT_EQ(viewer->model()->cellText(0, 0), QStringLiteral("13-03-2024 10:00:01"));
    EXPECT_EQ(viewer->model()->cellText(0, 1), QStringLiteral("00:00:02"));
    EXPECT_EQ(viewer->model()->cellText(0, kLigacao), pair.veth);
    EXPECT_NE(viewer->model()->cellText(0, 8), QStringLiteral("0 B")) << "the pings were counted";

    // Opening it again brings the same window back.
    viewer->showMinimized();
    wiring.OpenLogViewer();
    EXPECT_EQ(wiring.logViewer(), viewer.data());
    EXPECT_FALSE(viewer->windowState() & Qt::WindowMinimized);

    // The program's end closes the viewer first, which keeps its state in the settings file.
    form->tarnivelo_ffechar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
    EXPECT_TRUE(disk().value(QStringLiteral("verreg"), QStringLiteral("windowstate")).has_value());
}

} // namespace tarnivelo::app::testing
