#pragma once

#include "sources/NetlinkDump.h"
#include "sources/NetlinkSocket.h"
#include "sources/TcpSocket.h"
#include "store/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <cstddef>
#include <optional>

namespace tarnivelo::sources {

// The request for a dump of the TCP sockets of both families in the states that carry data, with their tcp_info.
// It is the older TCPDIAG_GETSOCK request, the only one that takes no family: any dump walks the kernel's whole
// table of connections, all namespaces' (262,144 buckets on the 24 GB development machine, 1.3-1.9 ms of CPU
// however few sockets there are), and this walks it once rather than once per family. Its answers are of the
// same type.
QByteArray TcpDumpRequest(quint32 sequence);
// The same, of one family (AF_INET, AF_INET6), in the newer SOCK_DIAG_BY_FAMILY form, for a kernel that would
// no longer take the older one.
QByteArray TcpDumpRequest(quint32 sequence, quint8 family);

// Messages of that type (SOCK_DIAG_BY_FAMILY, or TCPDIAG_GETSOCK answering the older request), of a dump or of
// destroy notices: one TcpSocket each, appended in their order.
DumpStatus ParseTcpSockets(QByteArrayView bytes, TcpSocketList& sockets, quint16 messageType);

// The TCP sockets of one network namespace over sock_diag, which any user may read. Tried on Linux 6.18 by a
// process that had dropped to nobody: its dumps carry INET_DIAG_INFO and INET_DIAG_CGROUP_ID of root's and other
// users' sockets alike, and it may subscribe to SKNLGRP_INET_TCP_DESTROY and SKNLGRP_INET6_TCP_DESTROY and hears
// other users' sockets go. A destroy notice carries the socket's addresses, cookie and tcp_info but neither its
// cgroup nor its owner. The subscription is still optional here, for a kernel that refuses it. Sockets in
// TIME_WAIT are remnants without tcp_info or cgroup, and are not asked for.
class TcpSockets {
public:
    // Opens the sockets in the calling thread's network namespace; later calls may come from any thread and still
    // read that namespace, until a dump fails: the dump's socket is then opened again by the next dump, in the
    // namespace of the thread that asks. False when sock_diag cannot be had at all. A refused subscription is not
    // a failure: Subscribed() tells.
    bool Open();
    bool Subscribed() const { return m_news.valid(); }
    // The socket the notices arrive on, -1 without: readable when there are some to take.
    int NoticeFd() const { return m_news.get(); }

    // Every TCP socket, IPv4 and IPv6, in a state that carries data; none when the kernel did not answer in full.
    std::optional<TcpSocketList> Dump();

    // The sockets destroyed since the last call, with their last figures. lostNotices is set when the kernel had
    // to drop some for want of room.
    TcpSocketList TakeDestroyed(bool* lostNotices = nullptr);

private:
    NetlinkSocket m_dump{NETLINK_SOCK_DIAG};
    store::UniqueFd m_news;
    QByteArray m_buffer;
    bool m_bothFamilies = true;
    size_t m_lastCount = 0;
};

} // namespace tarnivelo::sources
