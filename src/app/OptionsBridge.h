#pragma once

#include "sources/NetworkDirectory.h"
#include "ui/OptionsActions.h"

#include <functional>
#include <optional>

namespace tarnivelo::monitor {
class Tfprincipal;
} // namespace tarnivelo::monitor

namespace tarnivelo::app {

// The options dialog's requests carried out on the running program. The monitor's part (reset day, source,
// settings, totals) goes to the main form; the services it does not own are reached through hooks that the
// wiring fills, and an empty hook does nothing (lists come back empty).
class OptionsBridge : public ui::OptionsActions {
public:
    struct Hooks {
        std::function<void()> showIdleTrayIcon;
        // Empty when the server listens, otherwise why it does not.
        std::function<QString(int port)> startHttpServer;
        std::function<void()> stopHttpServer;
        std::function<QString()> httpServerProblem;
        std::function<void(bool detrecon)> applyWatch;
        std::function<void()> checkForUpdates; // the interactive check
        std::function<void(const QString& server, int port)> setClock;
        std::function<void(const QString& service, const QString& user, const QString& password, const QString& host)>
            updateDns;
        std::function<void()> sendTestAviso;
        std::function<QStringList()> dnsServices;
        std::function<ui::DnsFields(const QString& service)> dnsServiceFields;
        // The interface that carries the Internet now; empty when none does.
        std::function<QString()> internetInterface;
        // What the network manager says of the interface's network; none when it knows none there.
        std::function<std::optional<sources::NetworkView>(const QString& interfaceName)> network;
        std::function<bool()> networkManagerPresent;
    };

    explicit OptionsBridge(monitor::Tfprincipal& form) : m_form(form) {}

    Hooks& hooks() { return m_hooks; }

    rules::Settings CurrentSettings() const override;
    void SetResetDay(quint16 day) override;
    void SwitchCapture(const QString& adapter) override;
    void StopCapture() override;
    void EndConnection() override;
    void ApplySettings(const rules::Settings& settings) override;
    void ShowIdleTrayIcon() override;
    QString StartHttpServer(int port) override;
    void StopHttpServer() override;
    QString HttpServerProblem() override;
    void StartAddressWatch() override;
    void StopAddressWatch() override;
    void ResetTotalsNow() override;
    void CheckForUpdatesNow() override;
    void SetClockNow(const QString& server, int port) override;
    void UpdateDnsNow(const QString& service, const QString& user, const QString& password,
                      const QString& host) override;
    void RunCommandLine(const QString& commandLine) override;
    void SendTestAviso() override;
    std::vector<ui::InterfaceChoice> Interfaces() override;
    bool NetworkManagerPresent() override;
    sources::tadapters CaptureDevices() override;
    bool CaptureLacksPermission() override;
    QStringList DnsServices() override;
    ui::DnsFields DnsServiceFields(const QString& service) override;
    // Touches nothing of the bridge's: a search still running when the bridge goes harms nothing.
    QList<sources::RouterFound> FindRouters() override;

    // Whether this process may open raw sockets (capability CAP_NET_RAW in its effective set), from the text of
    // /proc/self/status.
    static bool MayCapture(const QString& procStatus);

private:
    monitor::Tfprincipal& m_form;
    Hooks m_hooks;
};

} // namespace tarnivelo::app
