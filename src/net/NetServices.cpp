/*
 * Runs what follows from a connection coming up and owns the watch on the public address.
 * connectionUp() hands jobs to m_results, while applyWatch() creates or destroys m_watch. Both
 * draw on m_seams, fixed at construction, which tests can fill from the environment.
 */
#include "net/NetServices.h"

#include "net/SntpClient.h"

#include <QFile>

#include <mutex>

namespace tarnivelo::net {

// m_results is built from m_seams.setter, so m_seams must stay declared before it.
NetServices::NetServices(QString dataFolder, Seams seams, QObject* parent)
    : QObject(parent), m_seams(std::move(seams)), m_results(std::move(dataFolder), m_seams.setter)
{
}

NetServices::~NetServices() = default;

NetServices::Seams NetServices::seamsFromEnvironment()
{
    Seams seams;
    const QString clockLog = qEnvironmentVariable("TARNIVELO_TEST_CLOCK_LOG");
    if (!clockLog.isEmpty()) {
        seams.setter = [clockLog](qint64 unixNs) {
            // One mutex for all copies of the setter, since clock jobs may overlap in their own
            // threads.
            static std::mutex mutex;
            std::lock_guard lock(mutex);
            QFile file(clockLog);
            if (!file.open(QIODevice::Append)) {
                return false;
            }
            file.write(QByteArray::number(unixNs / 1'000'000) + '\n');
            return true;
        };
    }
    const QString services = qEnvironmentVariable("TARNIVELO_TEST_ADDRESS_SERVICES");
    if (!services.trimmed().isEmpty()) {
        seams.watch.services = services.split(u' ', Qt::SkipEmptyParts);
    }
    bool ok = false;
    // An unset variable reads as an empty string, which fails to convert and leaves the default
    // interval.
    const qint64 interval = qEnvironmentVariable("TARNIVELO_TEST_ADDRESS_INTERVAL_MS").toLongLong(&ok);
    if (ok && interval > 0) {
        seams.watch.intervalMs = interval;
    }
    return seams;
}

void NetServices::connectionUp(const rules::Settings& settings)
{
    const rules::Options& top = settings.top;
    if (top.aeacertrelog) {
        m_results.startClockSetting(top.rserv, top.rport, m_seams.clockTimeoutMs);
    }
    if (top.aedyndns && !top.dyndns.isEmpty()) {
        m_results.startDynDnsUpdate(top.dyndns, top.dyndnsuser, top.dyndnspass, top.dyndnshost);
    }
}

void NetServices::applyWatch(bool detrecon)
{
    if (!detrecon) {
        // Destroying the watch also drops its last address, so publicAddress() turns empty.
        m_watch.reset();
        return;
    }
    // A running watch is left as it is, so repeated calls neither restart it nor connect its
    // signal twice.
    if (!m_watch) {
        m_watch = std::make_unique<thdetq>(m_seams.watch);
        connect(m_watch.get(), &thdetq::addressChanged, this, &NetServices::publicAddressChanged);
    }
}

QString NetServices::publicAddress() const
{
    return m_watch ? m_watch->lastAddress() : QString();
}

} // namespace tarnivelo::net
