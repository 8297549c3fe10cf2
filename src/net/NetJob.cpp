#include "net/NetJob.h"

#include <QThread>

namespace tarnivelo::net {

void NetJob::start()
{
    if (!wanted()) {
        deleteLater();
        return;
    }
    Q_EMIT begun();
    m_thread = QThread::create([this] {
        try {
            m_succeeded = work();
        } catch (...) {
            m_succeeded = false;
        }
    });
    m_thread->setParent(this);
    // finished comes from the job's thread; the slot runs in this object's thread, after the work.
    connect(m_thread, &QThread::finished, this, [this] {
        Q_EMIT ended(m_succeeded);
        deleteLater();
    });
    m_thread->start();
}

} // namespace tarnivelo::net
