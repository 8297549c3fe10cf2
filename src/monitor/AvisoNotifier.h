#pragma once

#include "rules/Aviso.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusPendingCallWatcher;

namespace tarnivelo::monitor {

// Hands the warnings to the desktop's notification service (org.freedesktop.Notifications on the session bus).
// The call never waits: the reply, or the lack of one, comes back later and decides whether the warning went
// out or the owner must show it some other way. Every warning also goes to standard error as a line, so it is
// never lost, whatever the desktop has.
class AvisoNotifier : public QObject {
    Q_OBJECT

public:
    explicit AvisoNotifier(QDBusConnection bus, QObject* parent = nullptr);
    ~AvisoNotifier() override;

    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }
    static QString interfaceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    // The installed icon's name in the icon theme, and the menu entry's name.
    static QString iconName() { return QStringLiteral("tarnivelo"); }
    static QString desktopEntry() { return QStringLiteral("tarnivelo"); }
    // How long a service may take to answer before the warning is shown some other way.
    static constexpr int kReplyTimeoutMs = 5000;

public Q_SLOTS:
    void Notify(const tarnivelo::rules::Aviso& aviso);

Q_SIGNALS:
    // The service shows it; `id` is the service's number for it.
    void delivered(const tarnivelo::rules::Aviso& aviso, uint id);
    // No service answered, or it refused: the owner shows the warning itself.
    void deliveryFailed(const tarnivelo::rules::Aviso& aviso);
    // The user chose the notification itself (its default action) on one of ours.
    void defaultActionInvoked();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void replied(QDBusPendingCallWatcher* watcher, const tarnivelo::rules::Aviso& aviso);

    QDBusConnection m_bus;
    // Ours that the service still shows: its signals go to every client on the bus.
    QSet<uint> m_shown;
};

} // namespace tarnivelo::monitor
