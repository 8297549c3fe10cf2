/*
 * Polls address services from a thread of its own and reports a changed answer in this object's
 * thread. The constructor starts the thread and the destructor stops and joins it; m_mutex guards
 * m_stop and m_lastAddress, which both threads use.
 */
#include "net/thdetq.h"

#include "net/PublicAddress.h"
#include "store/MonitorClock.h"

#include <QMetaObject>

namespace tarnivelo::net {

thdetq::thdetq(WatchSeams seams, QObject* parent) : QObject(parent), m_seams(std::move(seams))
{
    if (m_seams.services.isEmpty()) {
        m_seams.services = AddressServices();
    }
    if (!m_seams.clockMs) {
        m_seams.clockMs = store::MonitorClock;
    }
    // Started last, as run reads the seams without a lock.
    m_thread = std::thread([this] { run(); });
}

thdetq::~thdetq()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that the wait in run cannot miss it between its test and its
        // sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QString thdetq::lastAddress() const
{
    std::lock_guard lock(m_mutex);
    return m_lastAddress;
}

bool thdetq::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void thdetq::publishChange(const QString& previous, const QString& current)
{
    // Queued to this object: if it is destroyed before the main thread gets to it, the change is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, previous, current] {
            // Emitted without the lock and before the update, so a directly connected slot may
            // call lastAddress and still gets the previous one.
            Q_EMIT addressChanged(previous, current);
            std::lock_guard lock(m_mutex);
            m_lastAddress = current;
        },
        Qt::QueuedConnection);
}

void thdetq::run()
{
    const auto keepGoing = [this] { return !stopping(); };
    QString seen; // the answer before, as the main thread will have it
    bool checked = false;
    qint64 lastCheck = 0;
    while (!stopping()) {
        const qint64 now = m_seams.clockMs();
        if (!checked || now - lastCheck >= m_seams.intervalMs) {
            checked = true;
            // Taken before the query, so a failed round also waits the full interval.
            lastCheck = now;
            QString answer;
            for (const QString& service : std::as_const(m_seams.services)) {
                answer = QueryAddressService(service, keepGoing);
                if (!answer.isEmpty() || stopping()) {
                    break;
                }
            }
            if (!answer.isEmpty() && answer != seen && !stopping()) {
                if (seen.isEmpty()) {
                    std::lock_guard lock(m_mutex);
                    m_lastAddress = answer;
                } else {
                    publishChange(seen, answer);
                }
                // An empty round leaves this alone: A, none, A reports nothing, while A, none, B
                // reports A to B.
                seen = answer;
            }
        }
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, m_seams.pause, [this] { return m_stop; });
    }
}

} // namespace tarnivelo::net
