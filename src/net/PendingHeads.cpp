/*
 * Limits, per client address, the sockets still waiting for a request head, kept oldest first
 * under one mutex.
 */
#include "net/PendingHeads.h"

#include <algorithm>

#include <sys/socket.h>

namespace tarnivelo::net {

// With a cap of 0, enter() would shut the very socket it had just added.
PendingHeads::PendingHeads(std::size_t mostPerAddress) : m_mostPerAddress(std::max<std::size_t>(mostPerAddress, 1)) {}

void PendingHeads::enter(const std::string& address, int socket)
{
    std::lock_guard lock(m_mutex);
    std::deque<int>& sockets = m_waiting[address];
    sockets.push_back(socket);
    // Each call adds one socket, so dropping one restores the cap: with a cap of 2, sockets 5 and
    // 6 waiting and 7 entering, 5 goes.
    if (sockets.size() > m_mostPerAddress) {
        ::shutdown(sockets.front(), SHUT_RD);
        sockets.pop_front();
    }
}

void PendingHeads::leave(const std::string& address, int socket)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_waiting.find(address);
    if (it == m_waiting.end()) {
        return;
    }
    // Finds nothing when enter() has already dropped this socket, which is harmless.
    std::erase(it->second, socket);
    if (it->second.empty()) {
        m_waiting.erase(it);
    }
}

std::size_t PendingHeads::waiting(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_waiting.find(address);
    return it == m_waiting.end() ? 0 : it->second.size();
}

} // namespace tarnivelo::net
