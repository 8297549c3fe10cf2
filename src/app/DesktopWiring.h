#pragma once

#include "app/OptionsBridge.h"
#include "net/UpdateService.h"
#include "rules/Aviso.h"
#include "rules/MonitorSnapshot.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace tarnivelo::rules {
class Clock;
struct Options;
struct TickSnapshot;
} // namespace tarnivelo::rules
namespace tarnivelo::net {
class DailyUpdateCheck;
class NetServices;
class thttpsrv;
} // namespace tarnivelo::net
namespace tarnivelo::sources {
class NetworkManagerReader;
} // namespace tarnivelo::sources
namespace tarnivelo::ui {
class MessageBoxes;
class Tfestat;
class Tfhistorico;
class Tfopcoes;
class Tfresetots;
class Tfupdate;
class Tfverreg;
} // namespace tarnivelo::ui

namespace tarnivelo::monitor {
class AvisoNotifier;
class Tfprincipal;
} // namespace tarnivelo::monitor

namespace tarnivelo::app {

class DesktopTray;

// Everything the program shows or serves around the monitor: it subscribes to the main form's signals, opens
// the windows the monitor asks for, and passes requests back to the form's slots. The form knows none of this.
class DesktopWiring : public QObject {
    Q_OBJECT

public:
    DesktopWiring(monitor::Tfprincipal& form, ui::MessageBoxes& boxes, const rules::Clock& clock,
                  QObject* parent = nullptr);
    // Tests give the update check a server and a key of their own.
    DesktopWiring(monitor::Tfprincipal& form, ui::MessageBoxes& boxes, const rules::Clock& clock,
                  net::UpdateService::Seams updateSeams, QObject* parent = nullptr);
    ~DesktopWiring() override;

    // The month-reset prompt while it is open; for tests.
    ui::Tfresetots* resetPrompt() const;
    // The update check ("&Verificar agora" calls StartUpdateCheck(true)).
    net::UpdateService& updates() { return *m_updates; }
    // The download's progress dialog while it is open; for tests.
    ui::Tfupdate* updateDialog() const;
    // The clock setting, the dynamic DNS update and the public address watch; the options dialog starts them
    // on demand and hears their results here.
    net::NetServices& netServices() { return *m_net; }

    // The form has loaded its settings: the services that run from the start begin now, before the first tick.
    void formCreated();

    // The tray icon, its menu and the mini-viewer.
    DesktopTray& tray() const { return *m_tray; }
    // The warnings go to the desktop's notification service on the session bus; tests give a bus of their own.
    void useNotificationBus(QDBusConnection bus);
    monitor::AvisoNotifier& notifier() const { return *m_notifier; }

    // The statistics window: made hidden at start, only shown and hidden until the program ends. Its graphs
    // are also the status server's images.
    ui::Tfestat& statistics() const { return *m_estat; }

public Q_SLOTS:
    // A warning of the monitor's, or the options' sample: a desktop notification whose own action opens the
    // statistics; where no service takes it, the tray's message or the mini-viewer.
    void sendAviso(const tarnivelo::rules::Aviso& aviso);
    // The tray's "&Estatísticas..." and its double click: shows the window (restored when minimised) in front.
    void showStatistics();

    // The status server follows "activhttp", "httpport" and "httppwd": while on, every call restarts its
    // listener (so an apply with the same port does too); off, the server is gone. Called with the settings of
    // the first tick, and by the options dialog on apply. Empty when it listens or is off, otherwise what the
    // user is told of why it does not; it is kept for the options to show, and told by them alone, since the
    // first tick shows no box.
    QString ApplyHttpSettings(const rules::Options& top);
    net::thttpsrv* httpServer() const { return m_http.get(); }

    // "&Ver registo..." of the tray menu: opens the log viewer, or brings the open one back to its normal size
    // and to the front. There is never more than one.
    void OpenLogViewer();
    // The log viewer while it is open.
    ui::Tfverreg* logViewer() const;

    // "&Histórico..." of the tray menu: opens the history window, or brings the open one forward. It reads the
    // history as of the last tick, and again once a minute while shown, as the history is written.
    void showHistory();
    // The history window while it is open.
    ui::Tfhistorico* historyWindow() const;

public Q_SLOTS:
    // The tray's "&Opções..." and the first run: opens the options dialog, or brings the open one forward.
    void showOptions();
    // The clock setting and the dynamic DNS update, however started, report into the options dialog while it
    // is open (connect the network services' result signals here).
    void clockSettingBegun();
    void clockSettingEnded(bool synced);
    void dynDnsBegun();
    void dynDnsEnded(bool succeeded);

public:
    // The options dialog while it is open.
    ui::Tfopcoes* options() const;
    // What the options dialog asks of the services that the form does not own.
    OptionsBridge::Hooks& optionsHooks() { return m_optionsBridge.hooks(); }

private:
    void openResetPrompt();
    // A refused write: one box at a time, beside the running meter.
    void showWriteProblem(const QString& text);
    // The options dialog: opened by the first run, applied through the bridge, told the network results.
    void wireOptions();
    void wireUpdateBoxes();
    void writeStatisticsPicture();
    void onTick(const rules::TickSnapshot& snapshot);
    void openUpdateDialog();
    void closeUpdateDialog();
    // A line was appended to the log.
    void refreshLogViewer();
    // The viewer keeps its size and columns in the form's settings file, so it closes before the form goes.
    void closeLogViewer();
    // The menu's other windows.
    void showLog();

    monitor::Tfprincipal& m_form;
    ui::MessageBoxes& m_boxes;
    const rules::Clock& m_clock;
    QPointer<ui::Tfresetots> m_resetPrompt;
    bool m_writeBoxOpen = false;
    std::unique_ptr<sources::NetworkManagerReader> m_networks;
    std::unique_ptr<net::NetServices> m_net;

    std::unique_ptr<ui::Tfestat> m_estat;
    // Where the statistics window's picture goes after every speed measurement, for the end-to-end tests
    // (TARNIVELO_STATISTICS_GRAB); empty otherwise.
    QString m_statisticsPicture;
    std::unique_ptr<net::thttpsrv> m_http;
    bool m_httpApplied = false;
    QString m_httpProblem; // why the server, on, does not listen
    std::unique_ptr<net::UpdateService> m_updates;
    std::unique_ptr<net::DailyUpdateCheck> m_dailyCheck;
    QPointer<ui::Tfupdate> m_updateDialog;
    QPointer<ui::Tfverreg> m_logViewer;
    QPointer<ui::Tfhistorico> m_historyWindow;
    std::optional<rules::TickSnapshot> m_lastTick;
    qint64 m_historyMinute = -1; // the minute the history window last read the history
    qint64 m_historyWrites = -1; // the monitor's history writes it had seen then
    std::unique_ptr<DesktopTray> m_tray;
    std::unique_ptr<monitor::AvisoNotifier> m_notifier; // after the tray, which shows what it cannot deliver
    OptionsBridge m_optionsBridge;
    QPointer<ui::Tfopcoes> m_options;
};

} // namespace tarnivelo::app
