/*
 * Keeps a record per address of its wrong passwords and of the next free moment for a check. A
 * caller asks admit() for the wait, checks the password, then reports through failed() or
 * succeeded(). The public methods that touch the map share one mutex, and times come in as
 * arguments.
 */
#include "net/LoginThrottle.h"

#include <algorithm>

namespace tarnivelo::net {

LoginThrottle::Clock::duration LoginThrottle::delayAfter(unsigned failures)
{
    if (failures == 0) {
        return Clock::duration::zero();
    }
    Clock::duration delay = kFirstDelay;
    // Stopping at the cap keeps the doubling from overflowing. Five failures give 1600 ms; six
    // reach 3200 ms, cut to 2 s.
    for (unsigned i = 1; i < failures && delay < kLongestDelay; ++i) {
        delay *= 2;
    }
    return std::min(delay, kLongestDelay);
}

std::optional<LoginThrottle::Clock::duration> LoginThrottle::admit(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end() || it->second.failures == 0) {
        return Clock::duration::zero();
    }
    Entry& entry = it->second;
    if (now - entry.lastFailure > kForgetAfter) {
        m_entries.erase(it);
        return Clock::duration::zero();
    }
    const Clock::time_point slot = std::max(now, entry.nextCheck);
    if (slot - now > kLongestQueue) {
        return std::nullopt;
    }
    // Reserves the slot: after one failure at 0 ms, a request at 30 ms waits 70 ms and moves
    // nextCheck to 200 ms.
    entry.nextCheck = slot + delayAfter(entry.failures);
    return slot - now;
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMostAddresses && m_entries.find(address) == m_entries.end()) {
        prune(now);
    }
    Entry& entry = m_entries[address];
    ++entry.failures;
    entry.lastFailure = now;
    // Takes the later time so that slots already handed out by admit() stay reserved.
    entry.nextCheck = std::max(entry.nextCheck, now + delayAfter(entry.failures));
}

void LoginThrottle::succeeded(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(address);
}

// The caller holds m_mutex, which must not be locked again here.
void LoginThrottle::prune(Clock::time_point now)
{
    std::erase_if(m_entries, [now](const auto& item) { return now - item.second.lastFailure > kForgetAfter; });
    while (m_entries.size() >= kMostAddresses) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastFailure < b.second.lastFailure;
        });
        m_entries.erase(oldest);
    }
}

} // namespace tarnivelo::net
