#pragma once

#include "sources/NetworkDirectory.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class QDBusObjectPath;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace tarnivelo::sources {

// What NetworkManager (org.freedesktop.NetworkManager) says of the networks on each interface, kept up to date
// from its signals. Every question is answered from what was last read: the bus is only ever asked
// asynchronously, so the tick that asks never waits on NetworkManager. A manager that starts, stops or restarts
// is followed through its bus name.
class NetworkManagerReader : public QObject, public NetworkDirectory {
    Q_OBJECT

public:
    explicit NetworkManagerReader(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~NetworkManagerReader() override;

    bool Present() const override;
    std::optional<NetworkView> Network(const QString& interfaceName) const override;

    // How long a read may wait for NetworkManager before it is tried again.
    static constexpr int kReplyTimeoutMs = 10'000;
    static constexpr int kRetryMs = 1000;

Q_SIGNALS:
    // What Present() or Network() answer may have changed.
    void changed();

private Q_SLOTS:
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    void onPropertiesChanged(const QString& interfaceName, const QVariantMap& properties,
                             const QStringList& invalidated);
    void onDeviceListChanged(const QDBusObjectPath& device);

private:
    // One device as NetworkManager last described it.
    struct Device {
        QString interface;        // the device's own name: "cdc-wdm0" for a modem, "eth0" under PPPoE
        QString ipInterface;      // where its IP traffic goes: "wwan0", "ppp0"; may equal `interface`
        uint metered = 0;         // NMMetered: 0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no
        QString activeConnection; // the active connection's object path; "/" when none
        QString connectionId;     // that active connection's name
        bool operator==(const Device&) const = default;
    };
    struct Cache {
        bool present = false; // a read of the running manager has come back
        QList<Device> devices;
        QString primaryConnection; // the active connection that carries the default route
        uint metered = 0;          // NMMetered of the primary connection's device, as the manager sums it up
        bool operator==(const Cache&) const = default;
    };

    void readAgain();
    void takeAnswer(QDBusPendingCallWatcher* watcher, quint64 generation);
    void forget();
    void store(Cache cache);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_retry;
    Cache m_cache;
    // Raised at each change of the name's owner: an answer read from an earlier owner is thrown away.
    quint64 m_generation = 0;
    bool m_reading = false;
    bool m_readAgain = false; // something changed while a read was on its way
};

} // namespace tarnivelo::sources
