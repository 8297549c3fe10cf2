#pragma once

#include "support/NetworkNamespace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

namespace tarnivelo::testsupport {

// A program the test's NetworkManager needs, searched on the PATH and in the system folders root's PATH may lack.
inline QString systemExecutable(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                                   QStringLiteral("/lib/systemd")})
                           : found;
}

// Why a NetworkManager of the test's own cannot run here, or empty when it can.
inline QString networkManagerTestsUnavailable()
{
    if (const QString why = namespaceTestsUnavailable(); !why.isEmpty()) {
        return why;
    }
    const QStringList needed[] = {
        {QStringLiteral("NetworkManager"), QStringLiteral("network-manager")},
        {QStringLiteral("nmcli"), QStringLiteral("network-manager")},
        {QStringLiteral("dbus-daemon"), QStringLiteral("dbus-daemon")},
        {QStringLiteral("systemd-udevd"), QStringLiteral("udev")},
        {QStringLiteral("udevadm"), QStringLiteral("udev")},
        {QStringLiteral("nsenter"), QStringLiteral("util-linux")},
    };
    for (const QStringList& program : needed) {
        if (systemExecutable(program.at(0)).isEmpty()) {
            return QStringLiteral("%1 (package %2) is missing").arg(program.at(0), program.at(1));
        }
    }
    return {};
}

// A real NetworkManager of the test's own, managing one veth in a network namespace of the test's and nothing
// else, on a system bus of its own. Everything of it runs inside that namespace (`ip netns exec`), in a mount
// namespace whose /run and /var/lib/NetworkManager are empty memory file systems: it never sees the machine's
// bus, udev database or NetworkManager state, and its connection profiles live in a temporary folder.
// NetworkManager only manages devices that udev has announced, so a udev daemon runs in there too.
//
// Only `ip netns exec` starts them, which runs nothing when it cannot enter the namespace: a NetworkManager in the
// machine's own namespace would take the machine's network over.
//
// Programs reach the bus through `busAddress()` (a socket in the temporary folder, reachable from any network
// namespace): nmcli through `nmcli()`, the meter with DBUS_SYSTEM_BUS_ADDRESS from `environment()`. Addresses the
// veth has before NetworkManager starts are taken over by it as an external connection named after the interface,
// until a connection of the test's is brought up. Every process is ended, and the namespaces this object made
// deleted, with the object, however the test ends.
class NetworkManagerNamespace {
public:
    NetworkManagerNamespace(const NetworkManagerNamespace&) = delete;
    NetworkManagerNamespace& operator=(const NetworkManagerNamespace&) = delete;
    NetworkManagerNamespace()
    {
        for (QProcess* daemon : {&m_bus, &m_udev, &m_manager}) {
            // A test that crashes takes its daemons with it.
            daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        }
    }
    ~NetworkManagerNamespace()
    {
        stopManager();
        stop(m_udev);
        stop(m_bus);
    }

    // Makes a namespace pair of its own (NamespacePair::Make) and the bus and udev daemon in its namespace A,
    // around `pair().veth`; NetworkManager itself starts with `startManager()`. Empty when all is up; otherwise
    // what went wrong. `available()` tells a machine that cannot make namespaces at all (skip) from a fault.
    QString make(const QString& tag, const QString& prefix)
    {
        if (const QString failure = m_pair.Make(tag, prefix); !failure.isEmpty()) {
            return failure;
        }
        return makeIn(m_pair.nsA, m_pair.veth);
    }
    // After `make()`: whether namespaces could be made at all.
    bool available() const { return m_pair.available(); }

    // The same in a namespace the caller made (`ip netns add`) and deletes, for the interface `interfaceName` in
    // it: the end-to-end tests' own namespace.
    QString makeIn(const QString& ns, const QString& interfaceName)
    {
        m_ns = ns;
        m_interface = interfaceName;
        if (!m_dir.isValid()) {
            return QStringLiteral("no temporary folder: ") + m_dir.errorString();
        }
        m_busAddress = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("system_bus_socket"));
        QString failure = write(QStringLiteral("bus.conf"), busConfiguration());
        if (failure.isEmpty()) {
            failure = write(QStringLiteral("NetworkManager.conf"), managerConfiguration());
        }
        if (failure.isEmpty()) {
            failure = startBus();
        }
        if (failure.isEmpty()) {
            failure = startUdev();
        }
        return failure;
    }

    // Starts NetworkManager and waits until it manages the veth. Empty when it does; otherwise what went wrong.
    QString startManager()
    {
        if (m_udev.state() != QProcess::Running) {
            return QStringLiteral("the namespace's udev daemon is not running");
        }
        m_manager.setStandardOutputFile(managerLogPath(), QIODevice::Append);
        m_manager.setStandardErrorFile(managerLogPath(), QIODevice::Append);
        m_manager.setProcessEnvironment(environment());
        const QString folder = m_dir.path();
        m_manager.start(QStringLiteral("ip"),
                        inside({systemExecutable(QStringLiteral("NetworkManager")), "--no-daemon", "--debug",
                                "--config=" + folder + "/NetworkManager.conf", "--config-dir=" + folder + "/conf.d",
                                "--system-config-dir=" + folder + "/conf.d",
                                "--intern-config=" + folder + "/NetworkManager-intern.conf",
                                "--state-file=" + folder + "/NetworkManager.state",
                                "--pid-file=" + folder + "/NetworkManager.pid"}));
        if (!m_manager.waitForStarted(10'000)) {
            return QStringLiteral("NetworkManager did not start: ") + m_manager.errorString();
        }
        bool managing = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                QString state;
                // 30 is "disconnected": managed, with or without a connection.
                managing = nmcli({"-g", "GENERAL.STATE", "device", "show", m_interface}, &state).isEmpty() &&
                           state.section(QLatin1Char(' '), 0, 0).toInt() >= 30;
                return managing || !running(m_manager);
            },
            30'000);
        return ended && managing
                   ? QString()
                   : QStringLiteral("NetworkManager does not manage %1; its log:\n%2").arg(m_interface, managerLog());
    }

    // Ends NetworkManager as the system would (SIGTERM), leaving the links as they are. Empty when it ended.
    QString stopManager() { return stop(m_manager); }
    bool managerRunning() const { return m_manager.state() != QProcess::NotRunning; }

    // Runs nmcli against this NetworkManager, waiting at most 20 s for what it asks; empty when it succeeded,
    // otherwise its error. `output` takes what it printed.
    QString nmcli(const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(systemExecutable(QStringLiteral("nmcli")), QStringList{"--wait", "20"} + arguments);
        if (!process.waitForFinished(30'000)) {
            process.kill();
            process.waitForFinished();
            return QStringLiteral("nmcli did not finish: ") + arguments.join(QLatin1Char(' '));
        }
        if (output != nullptr) {
            *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            return QStringLiteral("nmcli ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                   QString::fromUtf8(process.readAllStandardError()).trimmed();
        }
        return {};
    }

    // The private system bus, as DBUS_SYSTEM_BUS_ADDRESS and QDBusConnection::connectToBus take it.
    const QString& busAddress() const { return m_busAddress; }
    // What a program started on this bus needs besides `base`: DBUS_SYSTEM_BUS_ADDRESS.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_busAddress);
        return base;
    }
    // The namespaces and veth of `make()`; empty after `makeIn()`.
    const NamespacePair& pair() const { return m_pair; }
    // The namespace NetworkManager runs in, and the interface it manages.
    const QString& ns() const { return m_ns; }
    const QString& interfaceName() const { return m_interface; }
    // Everything NetworkManager has logged so far, for a failure's message.
    QString managerLog() const
    {
        QFile log(managerLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    // The system bus's usual rules would keep a test's clients from NetworkManager; this bus has nobody else on it.
    QString busConfiguration() const
    {
        return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)")
            .arg(m_busAddress);
    }

    // Only the veth is managed, never by a profile of NetworkManager's own making; no DNS, host name,
    // connectivity check or authorization service is asked for or written.
    QString managerConfiguration() const
    {
        return QStringLiteral(R"([main]
plugins=keyfile
dns=none
rc-manager=unmanaged
systemd-resolved=false
hostname-mode=none
no-auto-default=*
auth-polkit=false
dhcp=internal

[keyfile]
path=%1
unmanaged-devices=except:interface-name:%2

[connectivity]
enabled=false

[logging]
level=INFO

[device-test]
match-device=interface-name:%2
managed=1
)")
            .arg(m_dir.filePath(QStringLiteral("connections")), m_interface);
    }

    QString write(const QString& name, const QString& text) const
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
            return QStringLiteral("cannot write ") + file.fileName();
        }
        return {};
    }

    // `ip` arguments that run a program inside the namespace and the mount namespace of the bus daemon.
    QStringList inside(const QStringList& command) const
    {
        return QStringList{"netns",
                           "exec",
                           m_ns,
                           systemExecutable(QStringLiteral("nsenter")),
                           QStringLiteral("--mount=/proc/%1/ns/mnt").arg(m_bus.processId()),
                           "--"} +
               command;
    }
    QString runInside(const QStringList& command) const { return runCommand(QStringLiteral("ip"), inside(command)); }

    // The bus daemon is the first process in there: its mount namespace, with /run and NetworkManager's state
    // folder replaced by empty ones, is the one the others enter.
    QString startBus()
    {
        m_bus.setStandardErrorFile(m_dir.filePath(QStringLiteral("bus.log")));
        m_bus.start(QStringLiteral("ip"),
                    {"netns", "exec", m_ns, "sh", "-c",
                     "mount -t tmpfs tmpfs /run && "
                     "{ [ ! -d /var/lib/NetworkManager ] || mount -t tmpfs tmpfs /var/lib/NetworkManager; } && "
                     "mkdir -p \"$2\" \"$3\" && exec \"$4\" --config-file=\"$1\" --nofork --print-address=1",
                     "sh", m_dir.filePath(QStringLiteral("bus.conf")), m_dir.filePath(QStringLiteral("connections")),
                     m_dir.filePath(QStringLiteral("conf.d")), systemExecutable(QStringLiteral("dbus-daemon"))});
        // It prints its address once it listens.
        if (!m_bus.waitForStarted(10'000) ||
            !QTest::qWaitFor([this] { return m_bus.canReadLine() || !running(m_bus); }, 10'000) ||
            !m_bus.canReadLine()) {
            QFile log(m_dir.filePath(QStringLiteral("bus.log")));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("the bus daemon did not start: ") + QString::fromUtf8(log.readAll());
        }
        return {};
    }

    // The veth was made before the daemon ran, so its arrival is announced again, and waited for.
    QString startUdev()
    {
        m_udev.setStandardOutputFile(m_dir.filePath(QStringLiteral("udev.log")));
        m_udev.setStandardErrorFile(m_dir.filePath(QStringLiteral("udev.log")), QIODevice::Append);
        m_udev.start(QStringLiteral("ip"), inside({systemExecutable(QStringLiteral("systemd-udevd"))}));
        if (!m_udev.waitForStarted(10'000)) {
            return QStringLiteral("systemd-udevd did not start: ") + m_udev.errorString();
        }
        const QString udevadm = systemExecutable(QStringLiteral("udevadm"));
        if (!QTest::qWaitFor(
                [&] {
                    return running(m_udev) && runInside({udevadm, "control", "--ping"}).isEmpty();
                },
                10'000)) {
            return QStringLiteral("systemd-udevd does not answer");
        }
        return runInside({udevadm, "trigger", "--action=add", "--settle", "/sys/class/net/" + m_interface});
    }

    static bool running(const QProcess& process) { return process.state() == QProcess::Running; }

    static QString stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) {
            return {};
        }
        process.terminate();
        if (process.waitForFinished(10'000)) {
            return {};
        }
        process.kill();
        process.waitForFinished();
        return process.program() + QStringLiteral(" did not end on SIGTERM");
    }

    QString managerLogPath() const { return m_dir.filePath(QStringLiteral("NetworkManager.log")); }

    NamespacePair m_pair;
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/tarnivelo-nm-XXXXXX")};
    QString m_ns;
    QString m_interface;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_udev;
    QProcess m_manager;
};

} // namespace tarnivelo::testsupport
