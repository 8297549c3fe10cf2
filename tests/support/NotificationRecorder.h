#pragma once

#include <QDBusConnection>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace tarnivelo::testing {

// One Notify call as the service received it.
struct RecordedNotification {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;

    QJsonObject toJson() const;
};

// A desktop notification service that shows nothing: it claims org.freedesktop.Notifications on the bus it is
// given, records every Notify, and sends ActionInvoked when a test asks, as a user's click would.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationRecorder(QDBusConnection bus, QObject* parent = nullptr);
    ~NotificationRecorder() override;

    // Serves the object and takes the name. False when the bus is not connected or the name is taken.
    bool start();
    const QList<RecordedNotification>& received() const { return m_received; }
    // Called with each Notify as it is recorded. (Not a signal: the bus would try to send it on.)
    void setOnNotify(std::function<void(const RecordedNotification&)> onNotify) { m_onNotify = std::move(onNotify); }
    // The user chose `actionKey` on notification `id`.
    void invokeAction(uint id, const QString& actionKey);

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expire_timeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
    Q_SCRIPTABLE void CloseNotification(uint id);

Q_SIGNALS:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& action_key);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_started = false;
    uint m_lastId = 0;
    QList<RecordedNotification> m_received;
    std::function<void(const RecordedNotification&)> m_onNotify;
};

} // namespace tarnivelo::testing
