/*
 * Plays the tray watcher on the given bus: start() publishes it, then each item's registration
 * call is stored for items() and announced by signal.
 */
#include "StatusNotifierHost.h"

#include <QDBusMessage>

namespace tarnivelo::desktop {

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

StatusNotifierHost::~StatusNotifierHost()
{
    if (m_registered) {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
    }
}

bool StatusNotifierHost::start()
{
    // The object goes up before the name, so whoever sees the name can already call it; a name
    // already owned makes this false.
    m_registered = m_bus.registerObject(kPath, this,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties) &&
                   m_bus.registerService(kService);
    return m_registered;
}

void StatusNotifierHost::RegisterStatusNotifierItem(const QString& service)
{
    // An item may give its path only; it is then reached at the sender's name.
    QString item = service;
    // message() is valid only during a D-Bus call; "/Item" from ":1.7" becomes ":1.7/Item".
    if (item.startsWith(QLatin1Char('/')) && calledFromDBus()) {
        item = message().service() + item;
    }
    m_items.append(item);
    Q_EMIT StatusNotifierItemRegistered(item);
}

// Nothing to record, since hostRegistered() is constantly true.
void StatusNotifierHost::RegisterStatusNotifierHost(const QString&) {}

} // namespace tarnivelo::desktop
