#pragma once

#include "rules/Settings.h"
#include "sources/CaptureAdapters.h"
#include "sources/RouterFound.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace tarnivelo::ui {

// Which of user name, password and host name a dynamic DNS service takes.
struct DnsFields {
    bool user = false;
    bool password = false;
    bool host = false;
};

// An interface the "Rede" list offers.
struct InterfaceChoice {
    QString name;          // as the kernel names it: what the setting stores
    QString network;       // the network's name as the network manager knows it; empty when it does not
    bool internet = false; // this link carries the Internet now
};

// What the options dialog asks of the running program. Applying calls, in this order and each only when due:
// SetResetDay, SwitchCapture or StopCapture, EndConnection, ApplySettings, ShowIdleTrayIcon, StartHttpServer or
// StopHttpServer, StartAddressWatch or StopAddressWatch.
class OptionsActions {
public:
    virtual ~OptionsActions() = default;

    // The settings in force, shown each time the dialog shows.
    virtual rules::Settings CurrentSettings() const = 0;

    // A new reset day (0: no automatic reset): stored and the month index re-anchored.
    virtual void SetResetDay(quint16 day) = 0;
    // Capture chosen with another device: a new capture thread on it.
    virtual void SwitchCapture(const QString& adapter) = 0;
    // Another source chosen: no capture thread.
    virtual void StopCapture() = 0;
    // The source changed: an open connection ends now, counted and logged; nothing when none is open.
    virtual void EndConnection() = 0;
    // Every setting taken and written to the settings file.
    virtual void ApplySettings(const rules::Settings& settings) = 0;
    // The speed meter is off: the tray gets its idle picture back.
    virtual void ShowIdleTrayIcon() = 0;
    // Starts the status server, or restarts its listener, on port: empty when it listens, otherwise what the user
    // is told of why it does not.
    virtual QString StartHttpServer(int port) = 0;
    virtual void StopHttpServer() = 0;
    // Why the status server, on in the settings, does not listen (as StartHttpServer says it); empty when it
    // listens or is off.
    virtual QString HttpServerProblem() = 0;
    // Starts the public address watch unless one runs.
    virtual void StartAddressWatch() = 0;
    virtual void StopAddressWatch() = 0;

    // The buttons that act at once.
    virtual void ResetTotalsNow() = 0;     // ends an open connection first
    virtual void CheckForUpdatesNow() = 0; // interactive: failures and "no newer version" told too
    virtual void SetClockNow(const QString& server, int port) = 0;
    virtual void UpdateDnsNow(const QString& service, const QString& user, const QString& password,
                              const QString& host) = 0;
    virtual void RunCommandLine(const QString& commandLine) = 0;
    // "&Testar" of the warnings: a sample warning delivered as the real ones are.
    virtual void SendTestAviso() = 0;

    // What the pages list.
    virtual std::vector<InterfaceChoice> Interfaces() = 0; // the kernel's interfaces, as the adapter source finds them
    virtual bool NetworkManagerPresent() = 0;              // the only one to say which links are metered
    virtual sources::tadapters CaptureDevices() = 0;       // fresh unless a capture thread keeps the list itself
    virtual bool CaptureLacksPermission() = 0;             // capture cannot open a device for want of privileges
    virtual QStringList DnsServices() = 0;                 // the sections of "dyndns.ini"
    virtual DnsFields DnsServiceFields(const QString& service) = 0;
    // The routers that answer a search of the local network, by name. Slow (the search waits seconds for answers,
    // then each router is asked its name): the dialog calls it on a worker thread, and does not wait for it when
    // it closes, so it must use nothing of the dialog's and the actions must outlive it.
    virtual QList<sources::RouterFound> FindRouters() = 0;
};

} // namespace tarnivelo::ui
