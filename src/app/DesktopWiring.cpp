#include "app/DesktopWiring.h"

#include "app/DesktopTray.h"
#include "monitor/AvisoNotifier.h"
#include "monitor/Tfprincipal.h"
#include "net/DailyUpdateCheck.h"
#include "net/DynDns.h"
#include "net/ListenFailure.h"
#include "net/NetServices.h"
#include "net/StatusDocuments.h"
#include "net/thttpsrv.h"
#include "rules/MonitorSnapshot.h"
#include "sources/NetworkManagerReader.h"
#include "ui/Tfestat.h"
#include "ui/Tfhistorico.h"
#include "ui/Tfopcoes.h"
#include "ui/Tfresetots.h"
#include "ui/Tfupdate.h"
#include "ui/Tfverreg.h"

#include <QSaveFile>
#include <QTimer>
#include <QtGlobal>

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(monitor::Tfprincipal& form, ui::MessageBoxes& boxes, const rules::Clock& clock,
                             QObject* parent)
    : DesktopWiring(form, boxes, clock, net::UpdateService::buildSeams(), parent)
{
}

DesktopWiring::DesktopWiring(monitor::Tfprincipal& form, ui::MessageBoxes& boxes, const rules::Clock& clock,
                             net::UpdateService::Seams updateSeams, QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock), m_estat(std::make_unique<ui::Tfestat>()),
      m_updates(std::make_unique<net::UpdateService>(std::move(updateSeams))), m_optionsBridge(form)
{
    connect(&m_form, &monitor::Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);
    connect(&m_form, &monitor::Tfprincipal::writeRefused, this, &DesktopWiring::showWriteProblem);
    connect(&m_form, &monitor::Tfprincipal::historyReplaced, this,
            [this](const QString& text) { m_boxes.ShowErrorAside(QStringLiteral("Tarnivelo"), text, [] {}); });
    connect(&m_form, &monitor::Tfprincipal::tickDone, this, &DesktopWiring::onTick);
    connect(&m_form, &monitor::Tfprincipal::connectionEnded, this, &DesktopWiring::refreshLogViewer);
    connect(&m_form, &monitor::Tfprincipal::totalsReset, this, &DesktopWiring::refreshLogViewer);
    connect(&m_form, &monitor::Tfprincipal::closed, this, &DesktopWiring::closeLogViewer);

    // The window's figures are refreshed only while it is shown; while hidden it keeps the tick for its next
    // showing. Its graphs move on every measurement, shown or not.
    connect(&m_form, &monitor::Tfprincipal::tickDone, m_estat.get(), [this](const rules::TickSnapshot& snapshot) {
        if (m_estat->isVisible()) {
            m_estat->Actualizar(snapshot);
        } else {
            m_estat->remember(snapshot);
        }
    });
    connect(&m_form, &monitor::Tfprincipal::speedMeasured, m_estat.get(), &ui::Tfestat::ActualizarVel);

    m_statisticsPicture = qEnvironmentVariable("TARNIVELO_STATISTICS_GRAB");
    if (!m_statisticsPicture.isEmpty()) {
        connect(&m_form, &monitor::Tfprincipal::speedMeasured, this, &DesktopWiring::writeStatisticsPicture);
        showStatistics();
    }

    // Networks' names and metered flags, where NetworkManager runs; read without ever holding up a tick.
    m_networks = std::make_unique<sources::NetworkManagerReader>(QDBusConnection::systemBus());
    m_form.SetNetworks(m_networks.get());

    m_net = std::make_unique<net::NetServices>(m_form.dataFolder(), net::NetServices::seamsFromEnvironment());
    // After the start programs: the clock setting, then the dynamic DNS update, each when switched on.
    connect(&m_form, &monitor::Tfprincipal::connectionUp, m_net.get(),
            [this] { m_net->connectionUp(m_form.settings()); });
    // A new public address means the line was reconnected: the connection in progress ends here.
    connect(m_net.get(), &net::NetServices::publicAddressChanged, &m_form, &monitor::Tfprincipal::EndConnection);
    m_form.setPublicAddress([net = m_net.get()] { return net->publicAddress(); });

    // The settings are loaded after the wiring is made: the last check's date is asked for at the first tick.
    QPointer<monitor::Tfprincipal> source(&m_form);
    m_dailyCheck = std::make_unique<net::DailyUpdateCheck>(m_form.settingsFile(), *m_updates,
                                                           [source] { return source ? source->uactcheck() : 0.0; });
    connect(&m_form, &monitor::Tfprincipal::tickDone, this,
            [this](const rules::TickSnapshot& snapshot) { m_dailyCheck->onTick(snapshot); });
    wireUpdateBoxes();
    connect(m_updates.get(), &net::UpdateService::downloadStarted, this, &DesktopWiring::openUpdateDialog);
    connect(m_updates.get(), &net::UpdateService::downloadEnded, this, &DesktopWiring::closeUpdateDialog);
    // The tray icon exists from the form's creation to its end.
    DesktopTrayHandlers handlers;
    handlers.showStatistics = [this] { showStatistics(); };
    handlers.showHistory = [this] { showHistory(); };
    handlers.showLog = [this] { showLog(); };
    handlers.showOptions = [this] { showOptions(); };
    handlers.close = [this] { m_form.Close(); };
    m_tray = std::make_unique<DesktopTray>(m_form.settingsFile().minivis(), std::move(handlers));
    DesktopTray* tray = m_tray.get();
    connect(&m_form, &monitor::Tfprincipal::tickDone, tray, &DesktopTray::UpdateHint);
    connect(&m_form, &monitor::Tfprincipal::speedMeasured, tray, &DesktopTray::DrawTraySpeedMeter);
    connect(&m_form, &monitor::Tfprincipal::connectionEnded, tray, [tray] { tray->ShowIdle(); });
    // At the end of the form's start, once the settings are read: the mini-viewer comes back if it was open
    // at the last exit, or opens where the desktop has no tray.
    QTimer::singleShot(0, tray, &DesktopTray::OpenAtStart);

    useNotificationBus(QDBusConnection::sessionBus());
    connect(&m_form, &monitor::Tfprincipal::avisoDue, this, &DesktopWiring::sendAviso);

    wireOptions();
}

void DesktopWiring::useNotificationBus(QDBusConnection bus)
{
    m_notifier = std::make_unique<monitor::AvisoNotifier>(std::move(bus));
    connect(m_notifier.get(), &monitor::AvisoNotifier::defaultActionInvoked, this, &DesktopWiring::showStatistics);
    DesktopTray* tray = m_tray.get();
    connect(m_notifier.get(), &monitor::AvisoNotifier::deliveryFailed, tray,
            [tray](const rules::Aviso& aviso) { tray->ShowAviso(aviso.text); });
}

void DesktopWiring::sendAviso(const rules::Aviso& aviso)
{
    m_notifier->Notify(aviso);
}

void DesktopWiring::wireUpdateBoxes()
{
    // The update's boxes come unasked, from a check that runs in the background: above every other window.
    static const QString caption = QStringLiteral("Tarnivelo");
    net::UpdateService* updates = m_updates.get();
    connect(updates, &net::UpdateService::updateOffered, this, [this, updates](const QString& question) {
        if (m_boxes.AskYesNoOnTop(caption, question)) {
            updates->AcceptUpdate();
        } else {
            updates->DeclineUpdate();
        }
    });
    connect(updates, &net::UpdateService::informationDue, this,
            [this](const QString& text) { m_boxes.ShowInformationOnTop(caption, text); });
    connect(updates, &net::UpdateService::errorDue, this,
            [this](const QString& text) { m_boxes.ShowErrorOnTop(caption, text); });
}

void DesktopWiring::wireOptions()
{
    // Before the form's "Por favor reveja as opções.", so the dialog is there to review.
    connect(&m_form, &monitor::Tfprincipal::firstRunDue, this, &DesktopWiring::showOptions);
    connect(&m_form, &monitor::Tfprincipal::informationDue, this,
            [this](const QString& caption, const QString& text) { m_boxes.ShowInformation(caption, text); });
    connect(&m_form, &monitor::Tfprincipal::errorDue, this,
            [this](const QString& caption, const QString& text) { m_boxes.ShowError(caption, text); });
    net::NetResults& results = m_net->results();
    connect(&results, &net::NetResults::clockSettingBegun, this, &DesktopWiring::clockSettingBegun);
    connect(&results, &net::NetResults::clockSettingEnded, this, &DesktopWiring::clockSettingEnded);
    connect(&results, &net::NetResults::dynDnsBegun, this, &DesktopWiring::dynDnsBegun);
    connect(&results, &net::NetResults::dynDnsEnded, this, &DesktopWiring::dynDnsEnded);

    OptionsBridge::Hooks& hooks = m_optionsBridge.hooks();
    hooks.showIdleTrayIcon = [this] { m_tray->ShowIdle(); };
    // The settings are in force by then: the server follows them, restarting while on.
    hooks.startHttpServer = [this](int) { return ApplyHttpSettings(m_form.settings().top); };
    hooks.stopHttpServer = [this] { ApplyHttpSettings(m_form.settings().top); };
    hooks.httpServerProblem = [this] { return m_httpProblem; };
    hooks.applyWatch = [this](bool detrecon) { m_net->applyWatch(detrecon); };
    hooks.checkForUpdates = [this] { m_updates->StartUpdateCheck(true); };
    hooks.setClock = [this](const QString& server, int port) {
        m_net->results().startClockSetting(server, port, net::thacertrelog::kTimeoutMs);
    };
    hooks.updateDns = [this](const QString& service, const QString& user, const QString& password,
                             const QString& host) {
        m_net->results().startDynDnsUpdate(service, user, password, host);
    };
    hooks.sendTestAviso = [this] {
        sendAviso(rules::Aviso{QStringLiteral("teste"), QStringLiteral("Este é um aviso de teste do Tarnivelo.")});
    };
    hooks.internetInterface = [this] { return m_form.InternetInterface(); };
    hooks.network = [this](const QString& interfaceName) { return m_networks->Network(interfaceName); };
    hooks.networkManagerPresent = [this] { return m_networks->Present(); };
    hooks.dnsServices = [this] { return net::ListDnsServices(m_form.dataFolder()); };
    hooks.dnsServiceFields = [this](const QString& service) {
        const net::DnsServiceUse use = net::DnsServiceFields(m_form.dataFolder(), service);
        return ui::DnsFields{use.user, use.password, use.host};
    };
}

DesktopWiring::~DesktopWiring()
{
    // The dialog acts through the bridge, which goes with the wiring; so does a router search it started.
    delete m_options.data();
    ui::Tfopcoes::WaitForRouterSearches();
    // The form may outlive the wiring by a moment at exit; it must not ask a watch that is gone.
    m_form.setPublicAddress({});
    m_form.SetNetworks(nullptr);
    closeLogViewer();
    // Without an event loop left to run the deferred delete, the window goes now.
    delete m_logViewer.data();
    delete m_historyWindow.data();
    delete m_resetPrompt.data();
    delete m_updateDialog.data();
    m_http.reset();
    // The mini-viewer keeps its place in the settings file, which goes with the form.
    m_tray.reset();
}

QString DesktopWiring::ApplyHttpSettings(const rules::Options& top)
{
    m_httpApplied = true;
    m_httpProblem.clear();
    if (!top.activhttp) {
        m_http.reset();
        return {};
    }
    if (!m_http) {
        // The status page's graphs are the statistics window's own.
        m_http = std::make_unique<net::thttpsrv>(m_form.dataFolder(),
                                                 net::GraphSources{[this] { return m_estat->downloadGraph(); },
                                                                   [this] { return m_estat->uploadGraph(); }, true});
        // The graphs move only on a speed measurement.
        connect(&m_form, &monitor::Tfprincipal::speedMeasured, m_http.get(), &net::thttpsrv::graphsAdvanced);
        m_http->setHistorySource([this](const std::optional<QString>& network, bool applications) {
            return net::HistoryDocument(m_form.history(), m_clock.now(), network, applications);
        });
        m_http->setNetworkSource([this] { return m_form.history().networks(); });
        m_http->setApplicationSource([this] { return m_form.history().monthApplications(0); });
    }
    m_http->setPassword(top.httppwd);
    m_httpProblem = net::ListenFailureText(m_http->StartServer(top.httpport), top.httpport);
    return m_httpProblem;
}

void DesktopWiring::showWriteProblem(const QString& text)
{
    // The form tells of a refusal once until writes work again; a box still open from an earlier one says enough.
    if (m_writeBoxOpen) {
        return;
    }
    m_writeBoxOpen = true;
    QPointer<DesktopWiring> self(this);
    m_boxes.ShowErrorAside(QStringLiteral("Tarnivelo"), text, [self] {
        if (self) {
            self->m_writeBoxOpen = false;
        }
    });
}

void DesktopWiring::onTick(const rules::TickSnapshot& snapshot)
{
    // The settings are loaded by the form's creation, before its first tick: the server starts from those.
    if (!m_httpApplied) {
        ApplyHttpSettings(snapshot.settings.top);
    }
    if (m_http) {
        m_http->setSnapshot(snapshot);
    }
    m_lastTick = snapshot;
    // Read again when the monitor wrote to the history, so the window is never a write behind, and at each new
    // minute, so its last hours move on while nothing is written.
    const qint64 minute = snapshot.now.toSecsSinceEpoch() / 60;
    const qint64 writes = m_form.historyWrites();
    if (m_historyWindow && m_historyWindow->isVisible() && (minute != m_historyMinute || writes != m_historyWrites)) {
        m_historyMinute = minute;
        m_historyWrites = writes;
        m_historyWindow->Actualizar(snapshot, m_form.history());
    }
}

void DesktopWiring::showHistory()
{
    if (!m_historyWindow) {
        auto* window = new ui::Tfhistorico(m_boxes);
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_historyWindow = window;
        // Before the first tick there is no moment to read the history as of: the first tick fills it.
        if (m_lastTick) {
            m_historyMinute = m_lastTick->now.toSecsSinceEpoch() / 60;
            m_historyWrites = m_form.historyWrites();
            window->Actualizar(*m_lastTick, m_form.history());
        }
    }
    m_historyWindow->Restore();
}

ui::Tfhistorico* DesktopWiring::historyWindow() const
{
    return m_historyWindow.data();
}

void DesktopWiring::showLog()
{
    OpenLogViewer();
}

void DesktopWiring::showStatistics()
{
    if (m_estat->isMinimized()) {
        m_estat->showNormal();
    }
    m_estat->show();
    m_estat->raise();
    m_estat->activateWindow();
}

void DesktopWiring::writeStatisticsPicture()
{
    QSaveFile file(m_statisticsPicture);
    if (file.open(QIODevice::WriteOnly) && m_estat->grab().save(&file, "PNG")) {
        file.commit();
    }
}

void DesktopWiring::formCreated()
{
    m_net->applyWatch(m_form.settings().top.detrecon);
}

ui::Tfupdate* DesktopWiring::updateDialog() const
{
    return m_updateDialog.data();
}

void DesktopWiring::openUpdateDialog()
{
    // Without an owner: a window of its own with its own task-bar entry.
    auto* dialog = new ui::Tfupdate();
    m_updateDialog = dialog;
    connect(m_updates.get(), &net::UpdateService::downloadProgress, dialog, &ui::Tfupdate::setProgress);
    connect(dialog, &ui::Tfupdate::cancelRequested, m_updates.get(), &net::UpdateService::cancelDownload);
    dialog->show();
}

void DesktopWiring::closeUpdateDialog()
{
    if (m_updateDialog) {
        m_updateDialog->hide();
        m_updateDialog->deleteLater();
        m_updateDialog.clear();
    }
}

ui::Tfresetots* DesktopWiring::resetPrompt() const
{
    return m_resetPrompt.data();
}

void DesktopWiring::showOptions()
{
    m_options = ui::Tfopcoes::Open(m_optionsBridge, m_boxes);
}

void DesktopWiring::clockSettingBegun()
{
    if (m_options) {
        m_options->clockSettingBegun();
    }
}

void DesktopWiring::clockSettingEnded(bool synced)
{
    if (m_options) {
        m_options->clockSettingEnded(synced);
    }
}

void DesktopWiring::dynDnsBegun()
{
    if (m_options) {
        m_options->dynDnsBegun();
    }
}

void DesktopWiring::dynDnsEnded(bool succeeded)
{
    if (m_options) {
        m_options->dynDnsEnded(succeeded);
    }
}

ui::Tfopcoes* DesktopWiring::options() const
{
    return m_options.data();
}

void DesktopWiring::openResetPrompt()
{
    // The prompt may outlive the form by a moment at exit; the pointer keeps its answer from reaching a form
    // that is gone.
    QPointer<monitor::Tfprincipal> form(&m_form);
    auto* prompt = new ui::Tfresetots(m_clock, [form] {
        if (form) {
            form->ResetTotals();
        }
    });
    m_resetPrompt = prompt;
    prompt->show();
}

void DesktopWiring::OpenLogViewer()
{
    if (m_logViewer) {
        m_logViewer->Restore();
        return;
    }
    auto* viewer = new ui::Tfverreg(m_form.settingsFile().verreg(), m_form.logPath(), m_boxes);
    m_logViewer = viewer;
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

ui::Tfverreg* DesktopWiring::logViewer() const
{
    return m_logViewer.data();
}

void DesktopWiring::refreshLogViewer()
{
    if (m_logViewer) {
        m_logViewer->Actualizar();
    }
}

void DesktopWiring::closeLogViewer()
{
    if (m_logViewer) {
        m_logViewer->close();
    }
}

} // namespace tarnivelo::app
