#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/TcpBytes.h"
#include "sources/TcpSocket.h"
#include "sources/TcpSockets.h"

#include <QtGlobal>

#include <optional>
#include <unordered_map>

namespace tarnivelo::sources {

// What one read of the TCP sockets found.
struct TcpUsageRead {
    // The bytes since the last read, per cgroup id.
    CgroupBytes bytes;
    // The dump answered in full; without it only the destroy notices were counted.
    bool complete = false;
    // Destroy notices are heard, so that a connection that lives between two reads is counted.
    bool notified = false;
    // Some notices were lost (more closed connections than the kernel held for the reader): their last bytes too.
    bool noticesLost = false;
    // The kernel has named a socket's cgroup so far (Linux 5.7 and later do); without, every byte is under
    // UnknownCgroup.
    bool cgroupIds = false;
};

// Turns the TCP sockets' byte counts into bytes per cgroup since the last read. Only sockets whose local address is
// one of the counted link's count; loopback never does. The first read is the baseline: what the sockets open then
// had carried is not counted, and later reads count what they carry after it, and all that sockets born since carry.
class TcpUsage {
public:
    // The cgroup of sockets whose cgroup is not known: those seen only in their destroy notice (a connection
    // opened and closed between two reads), and all of them on kernels before 5.7. The kernel numbers real
    // cgroups from 1.
    static constexpr quint64 UnknownCgroup = 0;

    // Opens the sockets in the calling thread's network namespace, which every read then reads; the first read
    // opens them when this has not. False when sock_diag cannot be had.
    bool Open();

    // Reads the sockets of the network namespace they were opened in.
    TcpUsageRead Read(const AdapterAddresses& link);

    // The socket the destroy notices arrive on (-1 without), for an event loop to call CollectNotices whenever it
    // is readable: the kernel holds only so many for the reader (net.core.rmem_max, 208 kB on Debian, a few hundred
    // notices), and a busy second may close more connections than that. The next read counts what was collected.
    int NoticeFd() const { return m_sockets.NoticeFd(); }
    void CollectNotices();

    // The counting alone, on sockets read elsewhere: one read's dump (none when it failed) and the destroy notices
    // that came with it.
    CgroupBytes Account(const std::optional<TcpSocketList>& dump, const TcpSocketList& destroyed,
                        const AdapterAddresses& link);

private:
    struct Seen {
        quint64 cgroup = UnknownCgroup;
        quint64 received = 0;
        quint64 acked = 0;
        // Reads in a row whose dump no longer showed the socket, while its destroy notice may still be on its way.
        int missing = 0;
    };

    void count(CgroupBytes& bytes, const TcpSocket& socket, const Seen* before, quint64 cgroup,
               const AdapterAddresses& link) const;

    TcpSockets m_sockets;
    bool m_opened = false;
    bool m_started = false;
    bool m_cgroupIds = false;
    TcpSocketList m_notices;
    bool m_noticesLost = false;
    std::unordered_map<quint64, Seen> m_seen;
};

} // namespace tarnivelo::sources
