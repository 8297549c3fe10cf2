/*
 * Reads TCP sockets from the kernel in two ways: dumps asked for by request, and destroy notices
 * that arrive on a subscribed socket. Both end in ParseTcpSockets, where takeSocket turns each
 * message body into a TcpSocket and endpoint fills in its two addresses. Open comes first; without
 * the subscription TakeDestroyed returns an empty list and Dump works as before. Dump starts with
 * the request that covers both families and falls back to one request per family.
 */
#include "sources/TcpSockets.h"

#include "sources/NetlinkMessages.h"
#include "sources/NetlinkNews.h"

#include <cerrno>
#include <cstddef>

#include <linux/inet_diag.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarnivelo::sources {

namespace {

// The kernel's TCP states (include/net/tcp_states.h), which no user header names without clashing with
// <linux/tcp.h>.
enum : quint32 {
    // The values serve as bit positions in the request's state mask, so they must equal the
    // kernel's numbers: Established is bit 1, Closing bit 11.
    Established = 1,
    SynSent = 2,
    FinWait1 = 4,
    FinWait2 = 5,
    CloseWait = 8,
    LastAck = 9,
    Closing = 11,
};

// The states in which a socket has sent or received data, or is about to: a listening socket carries none, and
// TIME_WAIT and CLOSE are remnants without tcp_info.
constexpr quint32 DataStates = (1u << Established) | (1u << SynSent) | (1u << FinWait1) | (1u << FinWait2) |
                               (1u << CloseWait) | (1u << LastAck) | (1u << Closing);

// A busy desktop closes a few hundred connections between two reads; the kernel caps what an unprivileged
// process may ask for at net.core.rmem_max.
constexpr int NoticeBuffer = 4 * 1024 * 1024;

// Puts the address together byte by byte from network order, which gives host order on any
// machine: c0 a8 01 02 becomes 0xc0a80102, 192.168.1.2.
TcpEndpoint endpoint(quint8 family, const __be32 address[4], __be16 port)
{
    TcpEndpoint end;
    end.port = ntohs(port);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(address);
    const auto ipv4At = [raw](int offset) {
        return quint32(raw[offset]) << 24 | quint32(raw[offset + 1]) << 16 | quint32(raw[offset + 2]) << 8 |
               raw[offset + 3];
    };
    if (family == AF_INET) {
        end.ipv4 = ipv4At(0);
        return end;
    }
    const Address6 ipv6 = Address6::FromBytes(raw);
    if (ipv6.high == 0 && (ipv6.low >> 32) == 0xffff) {
        end.ipv4 = ipv4At(12);
        return end;
    }
    end.isIpv6 = true;
    end.ipv6 = ipv6;
    return end;
}

// False means a malformed message, which appends nothing. A socket of another family is passed
// over with true, as it is no error.
bool takeSocket(QByteArrayView body, TcpSocketList& sockets)
{
    if (body.size() < qsizetype(sizeof(inet_diag_msg))) {
        return false;
    }
    const auto message = readAt<inet_diag_msg>(body, 0);
    if (message.idiag_family != AF_INET && message.idiag_family != AF_INET6) {
        return true;
    }
    TcpSocket socket;
    // The cookie comes as two 32-bit words, the low one first: {5, 1} becomes 0x100000005. Notices
    // are matched to dumped sockets by this value.
    socket.cookie = quint64(message.id.idiag_cookie[1]) << 32 | message.id.idiag_cookie[0];
    socket.family = message.idiag_family;
    socket.local = endpoint(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
    socket.remote = endpoint(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport);
    socket.uid = message.idiag_uid;
    socket.state = message.idiag_state;
    // tcp_info has grown with the kernel, so an older one may send a shorter block. Both counts
    // are read only when the later of them fits whole; otherwise hasInfo stays false.
    constexpr qsizetype countsEnd =
        std::max(offsetof(tcp_info, tcpi_bytes_acked), offsetof(tcp_info, tcpi_bytes_received)) + sizeof(quint64);
    // Attributes start at the aligned end of the fixed part; the min keeps the slice inside a body
    // that ends right there.
    const bool wellFormed =
        forEachAttribute(body.sliced(std::min(body.size(), alignedLength(sizeof(inet_diag_msg)))),
                         [&socket](quint16 type, QByteArrayView payload) {
                             if (type == INET_DIAG_INFO && payload.size() >= countsEnd) {
                                 socket.hasInfo = true;
                                 socket.bytesAcked = readAt<quint64>(payload, offsetof(tcp_info, tcpi_bytes_acked));
                                 socket.bytesReceived =
                                     readAt<quint64>(payload, offsetof(tcp_info, tcpi_bytes_received));
                             } else if (type == INET_DIAG_CGROUP_ID && payload.size() >= qsizetype(sizeof(quint64))) {
                                 socket.cgroup = readAt<quint64>(payload, 0);
                             }
                         });
    if (!wellFormed) {
        return false;
    }
    sockets.push_back(socket);
    return true;
}

} // namespace

QByteArray TcpDumpRequest(quint32 sequence, quint8 family)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = DataStates;
    // The cgroup id comes unasked, where the kernel knows it.
    message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    return QByteArray(reinterpret_cast<const char*>(&message), sizeof(message));
}

QByteArray TcpDumpRequest(quint32 sequence)
{
    struct {
        nlmsghdr header;
        inet_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = TCPDIAG_GETSOCK;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    // No family is named, so each answer's own idiag_family decides how its addresses are read.
    message.request.idiag_family = AF_UNSPEC;
    message.request.idiag_states = DataStates;
    message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    return QByteArray(reinterpret_cast<const char*>(&message), sizeof(message));
}

DumpStatus ParseTcpSockets(QByteArrayView bytes, TcpSocketList& sockets, quint16 messageType)
{
    return forEachMessage(bytes, messageType, [&sockets](QByteArrayView body) { return takeSocket(body, sockets); });
}

bool TcpSockets::Open()
{
    if (!m_dump.Open()) {
        return false;
    }
    if (!m_news) {
        // The mask holds group n at bit n - 1: groups 1 and 3 give 0b101. An existing subscription
        // is kept when Open is called again.
        m_news.reset(OpenNetlinkNews((1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_TCP_DESTROY - 1)),
                                     NETLINK_SOCK_DIAG));
        if (m_news) {
            ::setsockopt(m_news.get(), SOL_SOCKET, SO_RCVBUF, &NoticeBuffer, sizeof(NoticeBuffer));
        }
    }
    return true;
}

std::optional<TcpSocketList> TcpSockets::Dump()
{
    TcpSocketList sockets;
    sockets.reserve(m_lastCount + m_lastCount / 8 + 16);
    // A dump that starts over must drop what it had gathered, or sockets would be listed twice.
    const auto restart = [&sockets] { sockets.clear(); };
    if (m_bothFamilies) {
        if (m_dump.Run(
                [](quint32 sequence) { return TcpDumpRequest(sequence); },
                [&sockets](QByteArrayView datagram) { return ParseTcpSockets(datagram, sockets, TCPDIAG_GETSOCK); },
                restart)) {
            return sockets;
        }
        // Refused, or no answer: the newer requests from now on, if they are answered.
        sockets.clear();
    }
    for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
        // Each family gathers into its own list, so starting IPv6 over leaves the IPv4 sockets in
        // place.
        TcpSocketList ofFamily;
        const bool answered = m_dump.Run(
            [family](quint32 sequence) { return TcpDumpRequest(sequence, family); },
            [&ofFamily](QByteArrayView datagram) { return ParseTcpSockets(datagram, ofFamily, SOCK_DIAG_BY_FAMILY); },
            [&ofFamily] { ofFamily.clear(); });
        if (!answered) {
            // One family alone would pass for a full dump, so the IPv4 sockets are given up too
            // when IPv6 fails.
            return std::nullopt;
        }
        sockets.insert(sockets.end(), ofFamily.begin(), ofFamily.end());
    }
    // Reached only once both families have answered; after a failure the next call tries the older
    // request first again.
    m_bothFamilies = false;
    m_lastCount = sockets.size();
    return sockets;
}

// Reads datagrams until the queue is empty, without ever waiting. An interrupted recv matches no
// branch and is simply tried again.
TcpSocketList TcpSockets::TakeDestroyed(bool* lostNotices)
{
    TcpSocketList sockets;
    if (!m_news) {
        return sockets;
    }
    m_buffer.resize(64 * 1024);
    for (;;) {
        const ssize_t got = ::recv(m_news.get(), m_buffer.data(), size_t(m_buffer.size()), MSG_DONTWAIT);
        if (got > 0) {
            // A notice that cannot be read is skipped; the others of its datagram are still taken.
            ParseTcpSockets(QByteArrayView(m_buffer.constData(), got), sockets, SOCK_DIAG_BY_FAMILY);
        } else if (got < 0 && errno == ENOBUFS) {
            // The flag is only ever set here, so a caller can gather losses over several calls and
            // clear it itself. The loop goes on, because notices still queued can be read after an
            // overflow.
            if (lostNotices != nullptr) {
                *lostNotices = true;
            }
        } else if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            return sockets;
        } else if (errno != EINTR) {
            // The subscription is broken: go on with the dumps alone rather than fail every read.
            m_news.reset();
            return sockets;
        }
    }
}

} // namespace tarnivelo::sources
