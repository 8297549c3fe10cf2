#include "sources/NetworkManagerReader.h"

#include "rules/Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace tarnivelo::sources {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNoObject = QStringLiteral("/");

// Every object NetworkManager exports, with each interface's properties, in one answer.
using ManagedObjects = QMap<QDBusObjectPath, QMap<QString, QVariantMap>>;
const QString kManagedObjectsSignature = QStringLiteral("a{oa{sa{sv}}}");

// The properties the cache keeps; a change of any other (a device's state, its addresses) changes no answer.
const QSet<QString>& keptProperties()
{
    static const QSet<QString> names{
        QStringLiteral("Devices"),   QStringLiteral("PrimaryConnection"), QStringLiteral("Metered"),
        QStringLiteral("Interface"), QStringLiteral("IpInterface"),       QStringLiteral("ActiveConnection"),
        QStringLiteral("Id"),
    };
    return names;
}

// The signals that say something the cache keeps may have changed. PropertiesChanged is bound to the name's
// owner whatever the path: devices and active connections come and go.
struct SignalHook {
    QString path;
    QString interface;
    QString name;
    const char* slot;
};
const SignalHook kHooks[] = {
    {QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"),
     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))},
    {kManagerPath, kManagerInterface, QStringLiteral("DeviceAdded"), SLOT(onDeviceListChanged(QDBusObjectPath))},
    {kManagerPath, kManagerInterface, QStringLiteral("DeviceRemoved"), SLOT(onDeviceListChanged(QDBusObjectPath))},
};

// NMMetered: 1 is "yes", 3 "guess-yes" (a phone's tether, a mobile broadband modem).
bool meteredValue(uint metered)
{
    return metered == 1 || metered == 3;
}

// An object path property; "/", NetworkManager's "none", when it is missing.
QString pathOf(const QVariant& value)
{
    const QString path = value.value<QDBusObjectPath>().path();
    return path.isEmpty() ? kNoObject : path;
}

} // namespace

NetworkManagerReader::NetworkManagerReader(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &NetworkManagerReader::readAgain);
    if (!m_bus.isConnected()) {
        return;
    }
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerReader::onOwnerChanged);
    for (const SignalHook& hook : kHooks) {
        m_bus.connect(kService, hook.path, hook.interface, hook.name, this, hook.slot);
    }
    readAgain();
}

NetworkManagerReader::~NetworkManagerReader()
{
    if (m_bus.isConnected()) {
        for (const SignalHook& hook : kHooks) {
            m_bus.disconnect(kService, hook.path, hook.interface, hook.name, this, hook.slot);
        }
    }
}

bool NetworkManagerReader::Present() const
{
    return m_cache.present;
}

std::optional<NetworkView> NetworkManagerReader::Network(const QString& interfaceName) const
{
    if (interfaceName.isEmpty()) {
        return std::nullopt;
    }
    // A device's own interface wins over another device whose IP traffic merely goes out under that name.
    const Device* found = nullptr;
    for (const Device& device : m_cache.devices) {
        // A device whose active connection was not described in the same answer has nothing to name yet.
        if (device.activeConnection == kNoObject || device.connectionId.isEmpty()) {
            continue;
        }
        if (device.interface == interfaceName) {
            found = &device;
            break;
        }
        if (found == nullptr && device.ipInterface == interfaceName) {
            found = &device;
        }
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    // The manager's own flag is the one desktops show for the Internet: it speaks for the device that carries the
    // primary connection, the one with the default route.
    const bool carriesPrimary = found->activeConnection == m_cache.primaryConnection;
    return NetworkView{found->connectionId,
                       meteredValue(found->metered) || (carriesPrimary && meteredValue(m_cache.metered))};
}

void NetworkManagerReader::onOwnerChanged(const QString& /*service*/, const QString& /*oldOwner*/,
                                          const QString& newOwner)
{
    // A new manager numbers its objects afresh, so nothing of the old one is kept.
    ++m_generation;
    m_retry.stop();
    forget();
    if (!newOwner.isEmpty()) {
        readAgain();
    }
}

void NetworkManagerReader::onPropertiesChanged(const QString& interfaceName, const QVariantMap& properties,
                                               const QStringList& invalidated)
{
    if (interfaceName != kManagerInterface && interfaceName != kDeviceInterface && interfaceName != kActiveInterface) {
        return;
    }
    const QSet<QString>& kept = keptProperties();
    const bool touchesKept =
        std::any_of(properties.keyBegin(), properties.keyEnd(),
                    [&](const QString& name) { return kept.contains(name); }) ||
        std::any_of(invalidated.begin(), invalidated.end(), [&](const QString& name) { return kept.contains(name); });
    if (touchesKept) {
        readAgain();
    }
}

void NetworkManagerReader::onDeviceListChanged(const QDBusObjectPath& /*device*/)
{
    readAgain();
}

void NetworkManagerReader::readAgain()
{
    if (!m_bus.isConnected()) {
        return;
    }
    // Changes come in bursts while a link comes up: one read at a time, and one more after it for whatever came
    // meanwhile.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    m_readAgain = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    // A meter has no business starting a network manager that is not running.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* done) { takeAnswer(done, generation); });
}

void NetworkManagerReader::takeAnswer(QDBusPendingCallWatcher* watcher, quint64 generation)
{
    watcher->deleteLater();
    m_reading = false;
    const QDBusMessage reply = watcher->reply();
    if (generation != m_generation) {
        // The manager that answered is gone; its successor, if any, asked for a read of its own.
    } else if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString error = reply.errorName();
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            // Not running: its bus name's owner change says when it starts.
            forget();
        } else {
            qCWarning(rules::lcSources) << "NetworkManager did not answer:" << error << reply.errorMessage();
            m_retry.start();
        }
    } else if (reply.signature() != kManagedObjectsSignature) {
        qCWarning(rules::lcSources) << "NetworkManager answered an unexpected" << reply.signature();
        m_retry.start();
    } else {
        ManagedObjects objects;
        reply.arguments().constFirst().value<QDBusArgument>() >> objects;
        const QVariantMap manager = objects.value(QDBusObjectPath(kManagerPath)).value(kManagerInterface);
        Cache cache;
        cache.present = true;
        cache.primaryConnection = pathOf(manager.value(QStringLiteral("PrimaryConnection")));
        cache.metered = manager.value(QStringLiteral("Metered")).toUInt();
        // Only realized devices: a profile's placeholder for a link that does not exist yet carries nothing.
        const auto devices = qdbus_cast<QList<QDBusObjectPath>>(manager.value(QStringLiteral("Devices")));
        for (const QDBusObjectPath& path : devices) {
            const QVariantMap properties = objects.value(path).value(kDeviceInterface);
            Device device;
            device.interface = properties.value(QStringLiteral("Interface")).toString();
            device.ipInterface = properties.value(QStringLiteral("IpInterface")).toString();
            device.metered = properties.value(QStringLiteral("Metered")).toUInt();
            device.activeConnection = pathOf(properties.value(QStringLiteral("ActiveConnection")));
            if (device.activeConnection != kNoObject) {
                device.connectionId = objects.value(QDBusObjectPath(device.activeConnection))
                                          .value(kActiveInterface)
                                          .value(QStringLiteral("Id"))
                                          .toString();
            }
            cache.devices.append(device);
        }
        store(std::move(cache));
    }
    if (m_readAgain) {
        readAgain();
    }
}

void NetworkManagerReader::forget()
{
    store(Cache{});
}

void NetworkManagerReader::store(Cache cache)
{
    if (cache == m_cache) {
        return;
    }
    m_cache = std::move(cache);
    Q_EMIT changed();
}

} // namespace tarnivelo::sources
