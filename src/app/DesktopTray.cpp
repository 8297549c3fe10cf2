#include "app/DesktopTray.h"

#include "rules/HintText.h"
#include "ui/Tfminivis.h"
#include "ui/Tfsobre.h"
#include "ui/TrayIcon.h"
#include "ui/TrayMenu.h"
#include "ui/TrayPictures.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QScreen>

namespace tarnivelo::app {

namespace {
// Trays come and go with panels and extensions; the desktop is asked every few ticks whether it has one.
constexpr int kTrayCheckTicks = 3;
// Long enough to read a sentence that came while the user looked elsewhere.
constexpr int kAvisoMessageMs = 20'000;

void call(const std::function<void()>& handler)
{
    if (handler) {
        handler();
    }
}

// StatusNotifierItem hosts (Plasma, GNOME's AppIndicator extension, Xfce, and every tray on Wayland) report one
// activation and no double-click; the XEmbed trays of X11 report both.
bool trayActivatesOnce()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}
} // namespace

DesktopTray::DesktopTray(store::MinivisSettings settings, DesktopTrayHandlers handlers, QObject* parent)
    : QObject(parent), m_minivisSettings(settings), m_handlers(std::move(handlers)),
      m_menu(std::make_unique<ui::TrayMenu>())
{
    m_tray = std::make_unique<ui::TrayIcon>(m_menu.get(), m_handlers.trayProbe);
    m_tray->setSingleActivation(trayActivatesOnce());
    connect(m_tray.get(), &ui::TrayIcon::activated, this, &DesktopTray::iestatisticasClick);
    connect(m_tray.get(), &ui::TrayIcon::availabilityChanged, this, &DesktopTray::trayAvailabilityChanged);
    // A warning's message leads where the notification's own action does.
    connect(&m_tray->icon(), &QSystemTrayIcon::messageClicked, this, &DesktopTray::iestatisticasClick);
    connect(m_menu->iestatisticas(), &QAction::triggered, this, &DesktopTray::iestatisticasClick);
    connect(m_menu->ihistorico(), &QAction::triggered, this, &DesktopTray::ihistoricoClick);
    connect(m_menu->iverreg(), &QAction::triggered, this, &DesktopTray::iverregClick);
    connect(m_menu->Minivisualizador1(), &QAction::triggered, this, &DesktopTray::Minivisualizador1Click);
    connect(m_menu->iopcoes(), &QAction::triggered, this, &DesktopTray::iopcoesClick);
    connect(m_menu->isobre(), &QAction::triggered, this, &DesktopTray::isobreClick);
    // Queued: the close may end the program, which must not happen inside the menu's own handling.
    connect(m_menu->isair(), &QAction::triggered, this, &DesktopTray::isairClick, Qt::QueuedConnection);
    followTray();
}

DesktopTray::~DesktopTray()
{
    CloseWindows();
}

void DesktopTray::OpenAtStart()
{
    if (m_minivisSettings.visivel()) {
        Minivisualizador1Click();
    } else if (!m_tray->available()) {
        openMinivis();
        m_menu->Minivisualizador1()->setChecked(true);
    }
}

void DesktopTray::UpdateHint(const rules::TickSnapshot& tick)
{
    // First, so that a mini-viewer opened for a tray that went away shows this tick's hint.
    if (++m_ticksSinceTrayCheck >= kTrayCheckTicks) {
        m_ticksSinceTrayCheck = 0;
        m_tray->checkAvailability();
    }
    m_hint = rules::HintText(tick);
    m_tray->setHint(m_hint);
    if (m_minivis) {
        m_minivis->setText(m_hint);
    }
    m_mvtray = tick.settings.top.mvtray;
    // The meter was switched off in the options: the idle picture comes back at once rather than at the end of
    // the connection.
    if (!m_mvtray && !m_tray->idle()) {
        ShowIdle();
    }
}

void DesktopTray::DrawTraySpeedMeter(const rules::SpeedSample& sample)
{
    if (!sample.connected) {
        ShowIdle();
        return;
    }
    if (m_mvtray) {
        m_tray->showPicture(ui::DrawTraySpeedMeter(sample.vdown, sample.maxvdown, sample.vup, sample.maxvup));
    }
}

void DesktopTray::ShowIdle()
{
    m_tray->showIdle();
}

void DesktopTray::ShowAviso(const QString& text)
{
    if (m_tray->available()) {
        m_tray->showMessage(text, kAvisoMessageMs);
        return;
    }
    if (!m_minivis) {
        openMinivis();
        m_menu->Minivisualizador1()->setChecked(true);
    }
    m_minivis->showAviso(text);
}

void DesktopTray::iestatisticasClick()
{
    call(m_handlers.showStatistics);
}

void DesktopTray::ihistoricoClick()
{
    call(m_handlers.showHistory);
}

void DesktopTray::iverregClick()
{
    call(m_handlers.showLog);
}

void DesktopTray::iopcoesClick()
{
    call(m_handlers.showOptions);
}

void DesktopTray::isairClick()
{
    call(m_handlers.close);
}

void DesktopTray::isobreClick()
{
    // One box at a time; choosing it again leaves the open one where it is.
    if (!m_sobre) {
        m_sobre = new ui::Tfsobre();
        m_sobre->show();
    }
}

void DesktopTray::Minivisualizador1Click()
{
    if (m_minivis && !m_tray->available()) {
        return; // the only way left to the program
    }
    if (m_minivis) {
        m_minivis->close();
    } else {
        openMinivis();
    }
    // The closed window is gone before its state is recorded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool open = !m_minivis.isNull();
    m_menu->Minivisualizador1()->setChecked(open);
    m_minivisSettings.setVisivel(open);
}

void DesktopTray::openMinivis()
{
    if (m_minivis) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen != nullptr ? screen->geometry().width() : 0;
    m_minivis = new ui::Tfminivis(m_minivisSettings.geometry(screenWidth));
    connect(m_minivis, &ui::Tfminivis::closing, this, &DesktopTray::minivisClosing);
    connect(m_minivis, &ui::Tfminivis::menuRequested, this, &DesktopTray::showMenuAt);
    followTray();
    m_minivis->show();
}

void DesktopTray::followTray()
{
    // Without a tray, closing the mini-viewer would leave nothing to reach the program by, and a second start
    // only says that one is running: the entry cannot close it then, nor can the window system.
    const bool tray = m_tray->available();
    m_menu->Minivisualizador1()->setEnabled(tray);
    if (m_minivis) {
        m_minivis->setKeptOpen(!tray);
    }
}

void DesktopTray::minivisClosing(const QRect& geometry)
{
    m_minivisSettings.saveGeometry(geometry);
    m_minivis.clear();
    m_menu->Minivisualizador1()->setChecked(false);
}

void DesktopTray::showMenuAt(const QPoint& globalPos)
{
    m_menu->popup(globalPos);
}

void DesktopTray::trayAvailabilityChanged(bool available)
{
    // Without a tray the mini-viewer is the way to the program.
    if (!available && !m_minivis) {
        openMinivis();
        m_menu->Minivisualizador1()->setChecked(true);
    }
    followTray();
}

void DesktopTray::CloseWindows()
{
    if (m_minivis) {
        m_minivis->close();
    }
    if (m_sobre) {
        m_sobre->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace tarnivelo::app
