#include "sources/NetlinkSocket.h"

#include <algorithm>
#include <atomic>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnivelo::sources {

quint32 NetlinkSocket::FirstSequence()
{
    // Sockets of several threads or processes share nothing, but distinct starting points make a stray answer
    // easier to tell apart.
    static std::atomic<quint32> sockets{0};
    return (quint32(::getpid()) << 16) ^ (sockets++ << 8);
}

bool NetlinkSocket::Open()
{
    if (m_fd) {
        return true;
    }
    m_fd.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, m_protocol));
    if (!m_fd) {
        return false;
    }
    timeval timeout{1, 0};
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return true;
}

bool NetlinkSocket::Send(QByteArrayView request)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(m_fd.get(), request.data(), size_t(request.size()), 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof(kernel)) == request.size();
}

std::optional<QByteArray> NetlinkSocket::Receive()
{
    // The kernel sizes a dump's datagrams to the largest buffer the reader has offered (up to 32 kB), so a
    // roomy buffer means few datagrams for a long dump: a few for a thousand sockets rather than fifty.
    constexpr qsizetype Roomy = 64 * 1024;
    for (;;) {
        // Peek first so that no datagram is ever cut to fit a buffer.
        m_buffer.resize(std::max(m_buffer.size(), Roomy));
        ssize_t length = ::recv(m_fd.get(), m_buffer.data(), size_t(m_buffer.size()), MSG_PEEK | MSG_TRUNC);
        if (length <= 0) {
            return std::nullopt;
        }
        if (length > m_buffer.size()) {
            m_buffer.resize(length);
        }
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof(sender);
        const ssize_t got = ::recvfrom(m_fd.get(), m_buffer.data(), size_t(length), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (got != length) {
            return std::nullopt;
        }
        if (sender.nl_pid == 0) {
            return m_buffer.first(length);
        }
        // Not from the kernel: never an answer.
    }
}

bool NetlinkSocket::Run(const std::function<QByteArray(quint32)>& makeRequest,
                        const std::function<DumpStatus(QByteArrayView)>& parse, const std::function<void()>& restart)
{
    if (!Open()) {
        return false;
    }
    if (RunNetlinkRequest(*this, m_sequence, makeRequest, parse, restart)) {
        return true;
    }
    Close();
    return false;
}

} // namespace tarnivelo::sources
