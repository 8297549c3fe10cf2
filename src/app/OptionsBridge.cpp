/*
 * Carries the requests of the options dialog to the parts of the running program that can fulfil
 * them. Settings, totals, connection and capture go to the main form, and the other services go
 * through the hooks. A hook may be unset, so each call tests it first and falls back to doing
 * nothing or to an empty answer. A few requests need neither and are answered from the system
 * itself: the command line, the capture permission and the router search.
 */
#include "app/OptionsBridge.h"

#include "monitor/Tfprincipal.h"
#include "sources/Adapters.h"
#include "sources/Capture.h"
#include "sources/RouterClient.h"
#include "store/SystemHelpers.h"

#include <QDir>
#include <QFile>

namespace tarnivelo::app {

namespace {
// The bit of CAP_NET_RAW in Linux capability masks, which makes its mask 0x2000.
constexpr int kCapNetRaw = 13;
// Long enough for a router busy with the household's traffic to answer the search; the page says it is searching.
constexpr int kRouterSearchMs = 2000;
} // namespace

rules::Settings OptionsBridge::CurrentSettings() const
{
    return m_form.settings();
}

void OptionsBridge::SetResetDay(quint16 day)
{
    m_form.SetResetDay(day);
}

void OptionsBridge::SwitchCapture(const QString& adapter)
{
    // The form may have no capture, and the pointer is asked for anew at each request rather than
    // kept.
    if (sources::Capture* capture = m_form.capture()) {
        capture->SwitchAdapter(adapter);
    }
}

void OptionsBridge::StopCapture()
{
    if (sources::Capture* capture = m_form.capture()) {
        capture->Stop();
    }
}

void OptionsBridge::EndConnection()
{
    // Nothing is ended unless the form says a connection is up, so a repeated request has no
    // effect.
    if (m_form.connection().connected) {
        m_form.EndConnection();
    }
}

void OptionsBridge::ApplySettings(const rules::Settings& settings)
{
    m_form.ApplySettings(settings);
}

void OptionsBridge::ShowIdleTrayIcon()
{
    if (m_hooks.showIdleTrayIcon) {
        m_hooks.showIdleTrayIcon();
    }
}

QString OptionsBridge::StartHttpServer(int port)
{
    return m_hooks.startHttpServer ? m_hooks.startHttpServer(port) : QString();
}

void OptionsBridge::StopHttpServer()
{
    if (m_hooks.stopHttpServer) {
        m_hooks.stopHttpServer();
    }
}

QString OptionsBridge::HttpServerProblem()
{
    return m_hooks.httpServerProblem ? m_hooks.httpServerProblem() : QString();
}

void OptionsBridge::StartAddressWatch()
{
    if (m_hooks.applyWatch) {
        // Starting and stopping share one hook; the argument tells them apart.
        m_hooks.applyWatch(true);
    }
}

void OptionsBridge::StopAddressWatch()
{
    if (m_hooks.applyWatch) {
        m_hooks.applyWatch(false);
    }
}

void OptionsBridge::ResetTotalsNow()
{
    m_form.ResetTotals();
}

void OptionsBridge::CheckForUpdatesNow()
{
    if (m_hooks.checkForUpdates) {
        m_hooks.checkForUpdates();
    }
}

void OptionsBridge::SetClockNow(const QString& server, int port)
{
    if (m_hooks.setClock) {
        m_hooks.setClock(server, port);
    }
}

void OptionsBridge::UpdateDnsNow(const QString& service, const QString& user, const QString& password,
                                 const QString& host)
{
    if (m_hooks.updateDns) {
        m_hooks.updateDns(service, user, password, host);
    }
}

void OptionsBridge::RunCommandLine(const QString& commandLine)
{
    // The form made the data folder the working folder; the outcome is not reported.
    (void)store::RunCommandLine(commandLine, QDir::currentPath());
}

void OptionsBridge::SendTestAviso()
{
    if (m_hooks.sendTestAviso) {
        m_hooks.sendTestAviso();
    }
}

std::vector<ui::InterfaceChoice> OptionsBridge::Interfaces()
{
    QStringList names;
    sources::ListAdapterDescriptions(names);
    // Asked once before the loop, so every choice is compared with the same answer.
    const QString internet = m_hooks.internetInterface ? m_hooks.internetInterface() : QString();
    std::vector<ui::InterfaceChoice> choices;
    choices.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        // The test for an empty name keeps an adapter without a description from being marked as
        // the Internet one when none carries it.
        ui::InterfaceChoice choice{name, QString(), !internet.isEmpty() && name == internet};
        if (m_hooks.network) {
            // The network's name stays empty when the hook is unset or knows no network there; the
            // interface is listed all the same.
            if (const std::optional<sources::NetworkView> view = m_hooks.network(name)) {
                choice.network = view->name;
            }
        }
        choices.push_back(choice);
    }
    return choices;
}

bool OptionsBridge::NetworkManagerPresent()
{
    return m_hooks.networkManagerPresent && m_hooks.networkManagerPresent();
}

sources::tadapters OptionsBridge::CaptureDevices()
{
    sources::Capture* capture = m_form.capture();
    if (!capture) {
        return {};
    }
    // The list is refreshed before it is read, so adapters that came or went since the last look
    // are taken into account.
    capture->RefreshAdapters();
    return capture->Adapters();
}

bool OptionsBridge::CaptureLacksPermission()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // If the status cannot be read, no lack of permission is reported: false here means "not known
    // to lack it".
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    return !MayCapture(QString::fromLatin1(status.readAll()));
}

bool OptionsBridge::MayCapture(const QString& procStatus)
{
    for (const QString& line : procStatus.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("CapEff:"))) {
            bool ok = false;
            // The mask follows the 7 characters of "CapEff:" as hexadecimal digits after a tab,
            // which trimming removes. For 0000000000002000 bit 13 is set and the answer is true;
            // for 0000000000000000 it is false, as it is for text that is no number.
            const quint64 effective = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (effective & (quint64{1} << kCapNetRaw)) != 0;
        }
    }
    // A text without the line counts as no permission.
    return false;
}

QStringList OptionsBridge::DnsServices()
{
    return m_hooks.dnsServices ? m_hooks.dnsServices() : QStringList();
}

ui::DnsFields OptionsBridge::DnsServiceFields(const QString& service)
{
    return m_hooks.dnsServiceFields ? m_hooks.dnsServiceFields(service) : ui::DnsFields{};
}

QList<sources::RouterFound> OptionsBridge::FindRouters()
{
    return sources::RouterClient::FindRouters(kRouterSearchMs);
}

} // namespace tarnivelo::app
