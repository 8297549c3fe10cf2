/*
 * Writes each warning to standard error, then sends it to the desktop's notification service
 * without waiting. The reply handler later records the id the service assigned and reports
 * delivery, or reports failure. The recorded ids tie the service's broadcast signals to this
 * object's own notifications until they close.
 */
#include "monitor/AvisoNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace tarnivelo::monitor {

namespace {
const QString kDefaultAction = QStringLiteral("default");
} // namespace

AvisoNotifier::AvisoNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    if (m_bus.isConnected()) {
        // Bound to the name's owner, so another client on the bus cannot pose as the service.
        m_bus.connect(serviceName(), objectPath(), interfaceName(), QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(serviceName(), objectPath(), interfaceName(), QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }
}

AvisoNotifier::~AvisoNotifier()
{
    if (m_bus.isConnected()) {
        m_bus.disconnect(serviceName(), objectPath(), interfaceName(), QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
        m_bus.disconnect(serviceName(), objectPath(), interfaceName(), QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
    }
}

void AvisoNotifier::Notify(const rules::Aviso& aviso)
{
    // Whatever the desktop does with it, the line stays in the session's log.
    std::fprintf(stderr, "tarnivelo: aviso: %s\n", aviso.text.toUtf8().constData());
    std::fflush(stderr);
    if (!m_bus.isConnected()) {
        Q_EMIT deliveryFailed(aviso);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry());
    // The argument types form the D-Bus signature, so the 0 must be unsigned and the -1 signed. 0
    // asks for a new notification instead of replacing one; -1 leaves the expiry to the service.
    // Actions are listed as key, then label.
    call << QStringLiteral("Tarnivelo") << uint(0) << iconName() << QStringLiteral("Tarnivelo") << aviso.text
         << QStringList{kDefaultAction, QStringLiteral("Abrir estatísticas")} << hints << int(-1);
    // The monitor's tick called this: the answer is taken when it comes, never waited for.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    // The warning is captured by value because the caller's reference may be gone when the reply
    // arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, aviso](QDBusPendingCallWatcher* done) { replied(done, aviso); });
}

void AvisoNotifier::replied(QDBusPendingCallWatcher* watcher, const rules::Aviso& aviso)
{
    // Deferred because this runs inside the watcher's own signal; placed first, it covers both
    // exits.
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    // A timeout after kReplyTimeoutMs arrives here as an error too.
    if (reply.isError()) {
        Q_EMIT deliveryFailed(aviso);
        return;
    }
    m_shown.insert(reply.value());
    Q_EMIT delivered(aviso, reply.value());
}

void AvisoNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    // With only 7 in m_shown, "default" on 7 is passed on, while "default" on 8 is ignored.
    if (actionKey == kDefaultAction && m_shown.contains(id)) {
        Q_EMIT defaultActionInvoked();
    }
}

void AvisoNotifier::onNotificationClosed(uint id, uint /*reason*/)
{
    // Ids of other programs' notifications are not in the set, and removing them does nothing.
    m_shown.remove(id);
}

} // namespace tarnivelo::monitor
