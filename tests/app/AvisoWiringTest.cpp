#include "WiringFixture.h"
#include "app/DesktopTray.h"
#include "app/DesktopWiring.h"
#include "monitor/AvisoNotifier.h"
#include "support/NotificationRecorder.h"
#include "support/PrivateSessionBus.h"
#include "ui/Tfestat.h"
#include "ui/Tfminivis.h"
#include "ui/Tfopcoes.h"
#include "ui/TrayIcon.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace tarnivelo::app::testing {
namespace {

using tarnivelo::testing::NotificationRecorder;
using tarnivelo::testing::PrivateSessionBus;

const rules::Aviso kAviso{QStringLiteral("tot80"), QStringLiteral("Já usou 80% do tráfego incluído (Total).")};

// The warnings on a session bus of the test's own: the meter's connection, and the notification service's when
// the test starts one.
class AvisoWiringTest : public WiringTest {
protected:
    void SetUp() override
    {
        WiringTest::SetUp();
        if (!m_bus.started()) {
            GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
        }
        m_meterBus = m_bus.connect(QStringLiteral("meter"));
        ASSERT_TRUE(m_meterBus.isConnected());
    }

    void startService()
    {
        m_recorder = std::make_unique<NotificationRecorder>(m_bus.connect(QStringLiteral("service")));
        ASSERT_TRUE(m_recorder->start());
    }

    // Every message the service sent before now has reached the meter's connection: a call's reply comes after
    // them on the same connection.
    void flushService()
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            monitor::AvisoNotifier::serviceName(), monitor::AvisoNotifier::objectPath(),
            monitor::AvisoNotifier::interfaceName(), QStringLiteral("GetServerInformation"));
        const QDBusMessage reply = m_meterBus.call(call, QDBus::BlockWithGui, 10'000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(reply.arguments().size(), 4);
        QCoreApplication::processEvents();
    }

    PrivateSessionBus m_bus;
    QDBusConnection m_meterBus{QString()};
    std::unique_ptr<NotificationRecorder> m_recorder;
};

TEST_F(AvisoWiringTest, TheMonitorsWarningBecomesADesktopNotification)
{
    startService();
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    wiring.useNotificationBus(m_meterBus);
    QSignalSpy failed(&wiring.notifier(), &monitor::AvisoNotifier::deliveryFailed);

    ::testing::internal::CaptureStderr();
    Q_EMIT form.avisoDue(kAviso);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("tarnivelo: aviso: " + kAviso.text.toStdString() + "\n"), std::string::npos)
        << stderrText;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_recorder->received().isEmpty(); }, 10'000));

    const auto& got = m_recorder->received().at(0);
    EXPECT_EQ(got.appName, QStringLiteral("Tarnivelo"));
    EXPECT_EQ(got.replacesId, 0u);
    // The icon and the menu entry as installed: share/icons/hicolor/*/apps/tarnivelo.*, tarnivelo.desktop.
    EXPECT_EQ(got.appIcon, QStringLiteral("tarnivelo"));
    EXPECT_EQ(got.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tarnivelo"));
    EXPECT_EQ(got.summary, QStringLiteral("Tarnivelo"));
    EXPECT_EQ(got.body, kAviso.text);
    EXPECT_EQ(got.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Abrir estatísticas")}));
    EXPECT_EQ(got.expireTimeout, -1);
    flushService();
    // Delivered: no stand-in on the desktop (the mini-viewer may be open for want of a tray, with the hint).
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(wiring.tray().minivis() == nullptr || !wiring.tray().minivis()->showingAviso());
    EXPECT_TRUE(wiring.tray().trayIcon()->lastMessage().isEmpty());
}

TEST_F(AvisoWiringTest, ChoosingTheNotificationOpensTheStatistics)
{
    startService();
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    wiring.useNotificationBus(m_meterBus);
    Q_EMIT form.avisoDue(kAviso);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_recorder->received().isEmpty(); }, 10'000));
    const uint id = m_recorder->received().at(0).id;
    flushService(); // the meter has the service's answer, and so the notification's number

    // Another action, or the default action of a notification that is not the meter's, opens nothing.
    m_recorder->invokeAction(id, QStringLiteral("other"));
    m_recorder->invokeAction(id + 1000, QStringLiteral("default"));
    flushService();
    EXPECT_FALSE(wiring.statistics().isVisible());

    m_recorder->invokeAction(id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&wiring] { return wiring.statistics().isVisible(); }, 10'000));
    wiring.statistics().close();
}

TEST_F(AvisoWiringTest, WithoutAServiceTheDesktopShowsTheWarningItself)
{
    // No notification service on the bus, and no bus at all. The offscreen platform has no tray, so the
    // mini-viewer carries the warning.
    struct Case {
        const char* name;
        bool busThere;
    };
    for (const Case& c : {Case{"no service on the bus", true}, Case{"no session bus", false}}) {
        SCOPED_TRACE(c.name);
        auto& form = start();
        DesktopWiring wiring(form, boxes, fixtureClock);
        wiring.useNotificationBus(c.busThere ? m_meterBus : QDBusConnection(QStringLiteral("never-connected")));
        ASSERT_FALSE(wiring.tray().trayIcon()->available()) << "the offscreen platform was expected to have no tray";
        QSignalSpy failed(&wiring.notifier(), &monitor::AvisoNotifier::deliveryFailed);

        ::testing::internal::CaptureStderr();
        Q_EMIT form.avisoDue(kAviso);
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(stderrText.find("tarnivelo: aviso: " + kAviso.text.toStdString()), std::string::npos);
        ASSERT_TRUE(QTest::qWaitFor([&failed] { return failed.count() == 1; }, 10'000));
        ui::Tfminivis* minivis = wiring.tray().minivis();
        ASSERT_NE(minivis, nullptr);
        EXPECT_TRUE(minivis->isVisible());
        EXPECT_TRUE(minivis->showingAviso());
        EXPECT_EQ(minivis->Label1()->text(), kAviso.text);
    }
}

TEST_F(AvisoWiringTest, TestarInTheOptionsSendsASample)
{
    startService();
    auto& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    wiring.useNotificationBus(m_meterBus);
    wiring.showOptions();
    ui::Tfopcoes* dialog = wiring.options();
    ASSERT_NE(dialog, nullptr);
    dialog->ShowPage(QStringLiteral("Avisos"));
    dialog->findChild<QPushButton*>(QStringLiteral("btestaviso"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_recorder->received().isEmpty(); }, 10'000));
    EXPECT_EQ(m_recorder->received().at(0).body, QStringLiteral("Este é um aviso de teste do Tarnivelo."));
    EXPECT_EQ(m_recorder->received().at(0).appName, QStringLiteral("Tarnivelo"));
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace tarnivelo::app::testing
