/*
 * Plays the desktop's notification service on D-Bus for tests. After start() succeeds, bus calls
 * arrive at Notify, which stores the call, hands it to the callback and returns its id.
 * invokeAction and CloseNotification only emit signals: they neither check the id nor touch the
 * stored list.
 */
#include "support/NotificationRecorder.h"

#include <QDBusConnectionInterface>
#include <QJsonArray>

namespace tarnivelo::testing {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

QJsonObject RecordedNotification::toJson() const
{
    QJsonObject hintsObject;
    for (auto it = hints.cbegin(); it != hints.cend(); ++it) {
        // A hint with no JSON form, such as a D-Bus struct, keeps its key but loses its content.
        hintsObject.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    // The ids are widened because QJsonValue has no unsigned constructor; qint64 holds the whole
    // uint range.
    return QJsonObject{{QStringLiteral("id"), qint64(id)},
                       {QStringLiteral("app_name"), appName},
                       {QStringLiteral("replaces_id"), qint64(replacesId)},
                       {QStringLiteral("app_icon"), appIcon},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
                       {QStringLiteral("hints"), hintsObject},
                       {QStringLiteral("expire_timeout"), expireTimeout}};
}

NotificationRecorder::NotificationRecorder(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

NotificationRecorder::~NotificationRecorder()
{
    // A recorder that failed to start must not withdraw a path or name that another holder
    // registered on the same connection.
    if (m_started) {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
    }
}

bool NotificationRecorder::start()
{
    if (m_started || !m_bus.isConnected()) {
        return m_started;
    }
    // The object goes up before the name, so a client that sees the name appear already finds
    // something to call.
    if (!m_bus.registerObject(kPath, this,
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        return false;
    }
    if (!m_bus.registerService(kService)) {
        // Frees the path again, as a later start() could not register over it.
        m_bus.unregisterObject(kPath);
        return false;
    }
    m_started = true;
    return true;
}

void NotificationRecorder::invokeAction(uint id, const QString& actionKey)
{
    Q_EMIT ActionInvoked(id, actionKey);
}

uint NotificationRecorder::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                  const QString& summary, const QString& body, const QStringList& actions,
                                  const QVariantMap& hints, int expire_timeout)
{
    // Calls with replaces_id 0, 0 and 1 get ids 1, 2 and 1: a replacement keeps its id, leaves the
    // counter alone and is appended as a further entry.
    const RecordedNotification notification{replaces_id != 0 ? replaces_id : ++m_lastId,
                                            app_name,
                                            replaces_id,
                                            app_icon,
                                            summary,
                                            body,
                                            actions,
                                            hints,
                                            expire_timeout};
    m_received.append(notification);
    // Runs before the reply is sent, so a signal emitted directly from the callback would reach
    // the caller ahead of its id.
    if (m_onNotify) {
        m_onNotify(notification);
    }
    return notification.id;
}

QStringList NotificationRecorder::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString NotificationRecorder::GetServerInformation(QString& vendor, QString& version, QString& spec_version)
{
    vendor = QStringLiteral("tarnivelo tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("notification recorder");
}

void NotificationRecorder::CloseNotification(uint id)
{
    Q_EMIT NotificationClosed(id, 3); // closed by a call
}

} // namespace tarnivelo::testing
