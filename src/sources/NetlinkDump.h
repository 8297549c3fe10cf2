#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/InterfaceRow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace tarnivelo::sources {

// Reading the route netlink answers to a table dump, kept apart from the socket so that recorded answers can
// be replayed. A dump arrives as several datagrams; each parse call takes one or more whole datagrams and
// appends what it finds.
enum class DumpStatus {
    More,        // well formed so far, the end of the dump has not been seen
    Done,        // the end of the dump was seen; anything after it is ignored
    Failed,      // the kernel reported an error or the bytes are not a well-formed answer
    Interrupted, // the table changed while the kernel walked it: what was read may miss entries
};

// The request for a dump of one rtnetlink table (RTM_GETLINK, RTM_GETADDR), limited to one address family
// (AF_UNSPEC for all).
QByteArray NetlinkDumpRequest(quint16 messageType, quint32 sequence, quint8 family);

// The request for a dump of the interfaces of one kind only ("ppp"). A kernel that does not know the kind
// answers with every interface, without NLM_F_DUMP_FILTERED on its messages.
QByteArray NetlinkLinkKindDumpRequest(quint32 sequence, QByteArrayView kind);

// The request for the one interface of that name, with its counters. Empty when name cannot be an interface
// name at all, so that there is nothing to ask.
QByteArray NetlinkLinkRequest(quint32 sequence, const QString& name);
// The request for the one interface of that kernel index, with its counters.
QByteArray NetlinkLinkRequest(quint32 sequence, int index);

// RTM_NEWLINK messages: one row per interface that has a name, in the order of the messages. Counters come
// from IFLA_STATS64, or from the 32-bit IFLA_STATS when a kernel gives no 64-bit block; the kind, the master and
// a tunnel's far end from the link's own information. filtered, when given,
// is set once a message says the kernel applied the request's filter.
DumpStatus ParseLinkDump(QByteArrayView bytes, InterfaceRows& rows, bool* filtered = nullptr);

// The answer to NetlinkLinkRequest: Done with the interface's row appended, or Done with nothing appended
// when there is no interface of that name.
DumpStatus ParseLinkReply(QByteArrayView bytes, InterfaceRows& rows);

// RTM_NEWADDR messages: the interface index of every IPv4 address, in the order of the messages.
DumpStatus ParseAddressDump(QByteArrayView bytes, std::vector<int>& ipv4Indexes);

// RTM_NEWADDR messages: the addresses of the interface of that kernel index, appended to addresses in the order of
// the messages. An interface's own address is its IFA_LOCAL where the message has one (the far end of a
// point-to-point link is in IFA_ADDRESS then), else its IFA_ADDRESS. Addresses whose duplicate detection failed
// are not the interface's.
DumpStatus ParseInterfaceAddresses(QByteArrayView bytes, int index, AdapterAddresses& addresses);

// The sequence number of the first message of a datagram, which all messages of one answer share; none for a
// datagram too short to hold a header.
std::optional<quint32> AnswerSequence(QByteArrayView datagram);

// Where the datagrams go and come from: a route netlink socket in the program, a script in tests.
class NetlinkTransport {
public:
    virtual ~NetlinkTransport() = default;
    virtual bool Send(QByteArrayView request) = 0;
    // The next datagram from the kernel; nothing after a time-out or an error.
    virtual std::optional<QByteArray> Receive() = 0;
};

// Sends the request that makeRequest builds for the next sequence number and feeds each datagram answering
// it to parse until parse reports the end. Datagrams of earlier requests (left over from an answer given up)
// are skipped. A dump the kernel marks as interrupted is never taken: restart clears what was read, and the
// request is sent again, a few times at most. False when no complete answer came.
bool RunNetlinkRequest(NetlinkTransport& transport, quint32& sequence,
                       const std::function<QByteArray(quint32 sequence)>& makeRequest,
                       const std::function<DumpStatus(QByteArrayView datagram)>& parse,
                       const std::function<void()>& restart);

// Interface names are bytes; a row's description is the name up to its first zero byte, at most 256 of them,
// with blanks and control characters trimmed from both ends.
QString InterfaceDescription(QByteArrayView nameBytes);

} // namespace tarnivelo::sources
