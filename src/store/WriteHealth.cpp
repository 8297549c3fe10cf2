/*
 * Turns the outcome of each write into few notices, by keeping two sets of paths: those refused
 * and those held by a lock. Writers call refused() or written() after an attempt, and the listener
 * is called from within those calls, only when a state changes.
 */
#include "store/WriteHealth.h"

#include "rules/Logging.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace tarnivelo::store {

void WriteHealth::refused(const QString& path, int error)
{
    if (error == EBUSY) {
        if (!m_locked.contains(path)) {
            m_locked.insert(path);
            qCInfo(rules::lcStore).noquote() << "another program holds" << QFileInfo(path).fileName()
                                             << "locked: it is written once the lock is gone";
            if (m_listener) {
                m_listener(WriteProblem{true, QFileInfo(path).fileName(), QString(), true});
            }
        }
        return;
    }
    // Another error than EBUSY means the lock no longer stands in the way, so its end is told
    // before the refusal.
    unlock(path);
    if (m_failing.contains(path)) {
        return;
    }
    // Asked before the insert, which would make the set non-empty. If two files fail, the listener
    // hears of the first alone, and of recovery when the second of them is written.
    const bool first = m_failing.isEmpty();
    m_failing.insert(path);
    WriteProblem problem{true, QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error))};
    qCWarning(rules::lcStore).noquote() << "write of" << problem.fileName << "failed:" << problem.reason
                                        << "- the values stay in memory and are written as soon as the disk takes them";
    if (first && m_listener) {
        m_listener(problem);
    }
}

void WriteHealth::unlock(const QString& path)
{
    if (m_locked.remove(path) && m_listener) {
        m_listener(WriteProblem{false, QFileInfo(path).fileName(), QString(), true});
    }
}

void WriteHealth::written(const QString& path)
{
    unlock(path);
    if (!m_failing.remove(path)) {
        return;
    }
    qCInfo(rules::lcStore).noquote() << "write of" << QFileInfo(path).fileName() << "works again";
    if (m_failing.isEmpty() && m_listener) {
        m_listener(WriteProblem{false, QFileInfo(path).fileName(), QString()});
    }
}

} // namespace tarnivelo::store
