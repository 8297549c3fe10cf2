#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>

namespace tarnivelo::monitor {

// What the running instance does with each control message.
struct ControlHandlers {
    std::function<void()> fechar;
    std::function<void()> ffechar;
    std::function<void()> act;
    std::function<void(int param)> dados;
};

// The running instance's side of the control messages: the object /Tarnivelo with the interface
// org.tarnivelo.Tarnivelo on the user's session bus. Its methods are the control messages, run in the main
// thread; its signal tarnivelo_dados carries the data line to subscribers. Calls from a connection that belongs
// to another user are refused.
class ControlBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnivelo.Tarnivelo")
    // Written out because the method and the signal tarnivelo_dados share their name.
    Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"org.tarnivelo.Tarnivelo\">\n"
                                       "    <method name=\"tarnivelo_fechar\"/>\n"
                                       "    <method name=\"tarnivelo_ffechar\"/>\n"
                                       "    <method name=\"tarnivelo_act\"/>\n"
                                       "    <method name=\"tarnivelo_dados\">\n"
                                       "      <arg name=\"param\" type=\"i\" direction=\"in\"/>\n"
                                       "    </method>\n"
                                       "    <signal name=\"tarnivelo_dados\">\n"
                                       "      <arg name=\"line\" type=\"s\"/>\n"
                                       "    </signal>\n"
                                       "  </interface>\n")

public:
    // `ownerUid`: the user whose calls are accepted; the process's own user unless a test says otherwise.
    explicit ControlBus(QDBusConnection bus, QObject* parent = nullptr);
    ControlBus(QDBusConnection bus, uint ownerUid, QObject* parent = nullptr);
    ~ControlBus() override;

    static QString objectPath() { return QStringLiteral("/Tarnivelo"); }
    static QString interfaceName() { return QStringLiteral("org.tarnivelo.Tarnivelo"); }
    static QString dataSignalName() { return QStringLiteral("tarnivelo_dados"); }

    // Serves the object on the bus. False when the bus is not connected or the path is taken.
    bool registerObject();
    // Until handlers are set (the main form is being created), calls are answered with an error.
    void setHandlers(ControlHandlers handlers) { m_handlers = std::move(handlers); }
    void clearHandlers() { m_handlers = {}; }

public Q_SLOTS:
    // Emits the signal tarnivelo_dados with the line.
    void publishDataLine(const QString& line);

    // The control messages.
    Q_SCRIPTABLE void tarnivelo_fechar();
    Q_SCRIPTABLE void tarnivelo_ffechar();
    Q_SCRIPTABLE void tarnivelo_act();
    Q_SCRIPTABLE void tarnivelo_dados(int param);

private:
    // True when the call may go on; otherwise an error has been sent back as the reply.
    bool admit(bool ready);

    QDBusConnection m_bus;
    uint m_ownerUid;
    bool m_registered = false;
    ControlHandlers m_handlers;
};

} // namespace tarnivelo::monitor
