#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tarnivelo::net {

// The connections of each client address whose request head is still arriving. Each holds a request thread, so
// one address may hold only so many: a client trickling heads through hundreds of connections then holds a few
// dozen threads, not the ones every other client needs. Past the cap the address's oldest waiting connection
// gives way, so a request that arrives whole is still served beside a trickling neighbour behind the same
// address. Connections that have sent a whole request are not counted, so a busy dashboard is never refused.
class PendingHeads {
public:
    explicit PendingHeads(std::size_t mostPerAddress);
    PendingHeads(const PendingHeads&) = delete;
    PendingHeads& operator=(const PendingHeads&) = delete;

    // Counts `socket` as waiting for a head from `address`. When that makes one too many, the oldest of them has
    // its reading side shut, which wakes its thread to give up.
    void enter(const std::string& address, int socket);
    // Called before `socket` is closed, so that a socket still counted is never one reused by another client.
    void leave(const std::string& address, int socket);
    std::size_t waiting(const std::string& address) const;

private:
    const std::size_t m_mostPerAddress;
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<int>> m_waiting;
};

} // namespace tarnivelo::net
