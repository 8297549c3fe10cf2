#pragma once

#include "sources/NetlinkDump.h"
#include "sources/NetlinkSocket.h"
#include "sources/TcpSocket.h"
#include "store/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace tarnivelo::sources {

// The request for a dump of the TCP sockets of one family (AF_INET, AF_INET6) in the states that carry data,
// with their tcp_info.
QByteArray TcpDumpRequest(quint32 sequence, quint8 family);

// SOCK_DIAG_BY_FAMILY messages, of a dump or of destroy notices: one TcpSocket each, appended in their order.
DumpStatus ParseTcpSockets(QByteArrayView bytes, TcpSocketList& sockets);

// The TCP sockets of one network namespace over sock_diag, which any user may read: every socket of every user,
// with its tcp_info and cgroup id, and the notices of sockets destroyed (tried on Linux 6.18 by a process that had
// dropped to nobody: it may subscribe to SKNLGRP_INET_TCP_DESTROY and SKNLGRP_INET6_TCP_DESTROY, and its dumps
// carry INET_DIAG_INFO and INET_DIAG_CGROUP_ID of root's and other users' sockets alike; the subscription is
// still optional here, for a kernel that refuses it). Sockets in TIME_WAIT are mere remnants without either.
class TcpSockets {
public:
    // Opens the sockets in the calling thread's network namespace; later calls may come from any thread and still
    // read that namespace. False when sock_diag cannot be had at all. A refused subscription is not a failure:
    // Subscribed() tells.
    bool Open();
    bool Subscribed() const { return m_news.valid(); }

    // Every TCP socket, IPv4 and IPv6, in a state that carries data; none when the kernel did not answer in full.
    std::optional<TcpSocketList> Dump();

    // The sockets destroyed since the last call, with their last figures. lostNotices is set when the kernel had
    // to drop some for want of room.
    TcpSocketList TakeDestroyed(bool* lostNotices = nullptr);

private:
    NetlinkSocket m_dump{NETLINK_SOCK_DIAG};
    store::UniqueFd m_news;
    QByteArray m_buffer;
};

} // namespace tarnivelo::sources
