#pragma once

#include "sources/NetlinkDump.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tarnivelo::sources {

// The route netlink questions that find which link carries the Internet, kept apart from the socket so that
// recorded answers can be replayed.

// "Which link would a packet to this address leave by?" (4 or 16 bytes), as a packet carrying the firewall
// mark would ask it when mark is not 0: the kernel's own lookup, policy rules included.
QByteArray NetlinkRouteRequest(quint32 sequence, QByteArrayView address, quint32 mark);
// Done with the outgoing interface's index, or Done with none when the kernel has no route (unreachable,
// prohibited, no default route).
DumpStatus ParseRouteReply(QByteArrayView bytes, std::optional<int>& interfaceIndex);

// A route of the main table that may lead to the Internet: a default route, or a route to one host through a
// gateway (how a VPN client keeps its tunnel's far end on the physical link).
struct MainRoute {
    int interfaceIndex = 0;
    quint32 priority = 0; // the metric: the lowest wins
    bool isDefault = false;
};
// The dump of one family's routes; only the main table's default and gatewayed host routes are taken.
QByteArray NetlinkRouteDumpRequest(quint32 sequence, quint8 family);
DumpStatus ParseMainRoutes(QByteArrayView bytes, std::vector<MainRoute>& routes);

// The dump of one family's policy rules; the firewall marks they test are taken, once each, in rule order.
QByteArray NetlinkRuleDumpRequest(quint32 sequence, quint8 family);
DumpStatus ParseRuleMarks(QByteArrayView bytes, std::vector<quint32>& marks);

} // namespace tarnivelo::sources
