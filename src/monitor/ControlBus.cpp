/*
 * Exports the control messages on the bus and broadcasts data lines as a signal. Each control slot
 * copies its handler and passes through one gate, which checks the caller's user and then whether
 * the handler is set, and runs it only if both hold. Data lines are dropped until registration has
 * succeeded.
 */
#include "monitor/ControlBus.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

namespace tarnivelo::monitor {

ControlBus::ControlBus(QDBusConnection bus, QObject* parent) : ControlBus(std::move(bus), ::getuid(), parent) {}

ControlBus::ControlBus(QDBusConnection bus, uint ownerUid, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_ownerUid(ownerUid)
{
}

ControlBus::~ControlBus()
{
    // If the path was taken by another object, unregistering here would remove that one.
    if (m_registered) {
        m_bus.unregisterObject(objectPath());
    }
}

bool ControlBus::registerObject()
{
    if (!m_registered && m_bus.isConnected()) {
        // Exporting only scriptable slots keeps publishDataLine off the bus. A failed attempt
        // leaves the flag false, so a later call tries again.
        m_registered = m_bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    }
    return m_registered;
}

void ControlBus::publishDataLine(const QString& line)
{
    if (!m_registered) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), interfaceName(), dataSignalName());
    signal << line;
    m_bus.send(signal);
}

bool ControlBus::admit(bool ready)
{
    // A direct call inside the process has no message to check or answer, so only readiness
    // counts.
    if (!calledFromDBus()) {
        return ready;
    }
    // The session bus only lets the same user connect; asking the bus who is calling costs little and keeps
    // a bus set up more openly from handing the instance to anyone.
    const QString sender = message().service();
    const QDBusReply<uint> uid = connection().interface()->serviceUid(sender);
    // A failed lookup is refused as well. With m_ownerUid 1000, a caller with uid 1001 gets
    // AccessDenied even while no handler is set, because readiness is tested afterwards.
    if (!uid.isValid() || uid.value() != m_ownerUid) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user running Tarnivelo may control it."));
        return false;
    }
    if (!ready) {
        sendErrorReply(QStringLiteral("org.tarnivelo.Tarnivelo.Error.NotReady"),
                       QStringLiteral("Tarnivelo is still starting."));
        return false;
    }
    return true;
}

void ControlBus::tarnivelo_fechar()
{
    // Copies: a handler may end in clearHandlers().
    if (const auto handler = m_handlers.fechar; admit(bool(handler))) {
        handler();
    }
}

void ControlBus::tarnivelo_ffechar()
{
    if (const auto handler = m_handlers.ffechar; admit(bool(handler))) {
        handler();
    }
}

void ControlBus::tarnivelo_act()
{
    if (const auto handler = m_handlers.act; admit(bool(handler))) {
        handler();
    }
}

void ControlBus::tarnivelo_dados(int param)
{
    if (const auto handler = m_handlers.dados; admit(bool(handler))) {
        // The gate has already ruled out an empty handler, which would throw when called; param
        // goes on unchecked.
        handler(param);
    }
}

} // namespace tarnivelo::monitor
