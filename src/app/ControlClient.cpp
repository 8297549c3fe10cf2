#include "app/ControlClient.h"

#include "monitor/ControlBus.h"
#include "monitor/InstanceLock.h"

#include <QDBusMessage>

namespace tarnivelo::app {

ControlClient::ControlClient(QDBusConnection bus) : m_bus(std::move(bus)) {}

QString ControlClient::methodName(ControlMessage message)
{
    switch (message) {
    case ControlMessage::Fechar: return QStringLiteral("tarnivelo_fechar");
    case ControlMessage::Ffechar: return QStringLiteral("tarnivelo_ffechar");
    case ControlMessage::Act: return QStringLiteral("tarnivelo_act");
    }
    return {};
}

bool ControlClient::reachable()
{
    return m_bus.isConnected();
}

void ControlClient::send(ControlMessage message)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(monitor::InstanceLock::serviceName(), monitor::ControlBus::objectPath(),
                                       monitor::ControlBus::interfaceName(), methodName(message));
    // With no instance there is nobody to start: the bus must not try to activate one.
    call.setAutoStartService(false);
    // The reply, or the error of an instance that is gone or refuses, only says the call is over.
    m_bus.call(call, QDBus::Block);
}

bool ControlClient::instanceExists()
{
    return monitor::InstanceLock::Exists(m_bus);
}

} // namespace tarnivelo::app
