#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarnivelo::net {

// Slows down password guessing: after a wrong password from an address, the next check of a password from that
// address waits, longer after each further failure, and checks from one address are spaced out one after the
// other, so parallel connections gain nothing. A success clears the address.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kFirstDelay = std::chrono::milliseconds(100);
    static constexpr Clock::duration kLongestDelay = std::chrono::seconds(2);
    // Beyond this much waiting ahead, a request is refused without its password being looked at.
    static constexpr Clock::duration kLongestQueue = std::chrono::seconds(6);
    static constexpr Clock::duration kForgetAfter = std::chrono::minutes(15);
    static constexpr std::size_t kMostAddresses = 4096;

    // How long to wait before checking a password from this address; empty when it must be refused unchecked.
    std::optional<Clock::duration> admit(const std::string& address, Clock::time_point now);
    void failed(const std::string& address, Clock::time_point now);
    void succeeded(const std::string& address);

    static Clock::duration delayAfter(unsigned failures);

private:
    struct Entry {
        unsigned failures = 0;
        Clock::time_point nextCheck;
        Clock::time_point lastFailure;
    };
    void prune(Clock::time_point now);

    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

} // namespace tarnivelo::net
