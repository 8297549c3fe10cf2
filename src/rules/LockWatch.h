#pragma once

#include <QtGlobal>

#include <optional>

namespace tarnivelo::rules {

// Another program holding one of our files locked only delays its writes, which go out once the lock is gone: the
// user hears of it only when it has lasted an hour, and once for each lock. Every moment is passed in.
class LockWatch {
public:
    static constexpr qint64 kPatienceMs = 3600LL * 1000;

    // Looked at on each tick with whether the lock is held now; true at the first look once it has been held for
    // kPatienceMs, false before and after.
    bool due(bool locked, qint64 nowMs)
    {
        if (!locked) {
            m_sinceMs.reset();
            m_told = false;
            return false;
        }
        if (!m_sinceMs) {
            m_sinceMs = nowMs;
        }
        if (m_told || nowMs - *m_sinceMs < kPatienceMs) {
            return false;
        }
        m_told = true;
        return true;
    }

private:
    std::optional<qint64> m_sinceMs;
    bool m_told = false;
};

} // namespace tarnivelo::rules
