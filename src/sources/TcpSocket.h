#pragma once

#include "sources/TcpEndpoint.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace tarnivelo::sources {

// A TCP socket as one sock_diag message describes it, from a dump or from a destroy notice.
struct TcpSocket {
    // The kernel's own name for the socket, unique for as long as the system runs.
    quint64 cookie = 0;
    quint8 family = 0; // AF_INET or AF_INET6, the socket's own family
    TcpEndpoint local;
    TcpEndpoint remote;
    // The owner; a destroy notice leaves it 0.
    quint32 uid = 0;
    quint8 state = 0; // TCP_ESTABLISHED, ...
    // The socket's cgroup (cgroup v2 id, the cgroup folder's inode number). None from kernels before 5.7, and
    // never in a destroy notice: the kernel leaves it out of those.
    std::optional<quint64> cgroup;
    // Whether the message carried the tcp_info block with the two byte counts below.
    bool hasInfo = false;
    // tcpi_bytes_received: payload bytes received, and one for the far end's FIN once it came.
    quint64 bytesReceived = 0;
    // tcpi_bytes_acked: payload bytes the far end acknowledged, and one each for the SYN and the FIN.
    quint64 bytesAcked = 0;
};

using TcpSocketList = std::vector<TcpSocket>;

} // namespace tarnivelo::sources
