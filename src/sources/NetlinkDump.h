#pragma once

#include "sources/InterfaceRow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

namespace tarnivelo::sources {

// Reading the route netlink answers to a table dump, kept apart from the socket so that recorded answers can
// be replayed. A dump arrives as several datagrams; each parse call takes one or more whole datagrams and
// appends what it finds.
enum class DumpStatus {
    More,   // well formed so far, the end of the dump has not been seen
    Done,   // the end of the dump was seen; anything after it is ignored
    Failed, // the kernel reported an error or the bytes are not a well-formed answer
};

// The request for a dump of one rtnetlink table (RTM_GETLINK, RTM_GETADDR), limited to one address family
// (AF_UNSPEC for all).
QByteArray NetlinkDumpRequest(quint16 messageType, quint32 sequence, quint8 family);

// RTM_NEWLINK messages: one row per interface that has a name, in the order of the messages. Counters come
// from IFLA_STATS64, or from the 32-bit IFLA_STATS when a kernel gives no 64-bit block.
DumpStatus ParseLinkDump(QByteArrayView bytes, InterfaceRows& rows);

// RTM_NEWADDR messages: the interface index of every IPv4 address, in the order of the messages.
DumpStatus ParseAddressDump(QByteArrayView bytes, std::vector<int>& ipv4Indexes);

// Interface names are bytes; a row's description is the name up to its first zero byte, at most 256 of them,
// with blanks and control characters trimmed from both ends.
QString InterfaceDescription(QByteArrayView nameBytes);

} // namespace tarnivelo::sources
