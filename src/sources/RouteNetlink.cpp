/*
 * Builds route netlink requests as byte arrays and reads the kernel's answers out of raw bytes,
 * with no socket of its own. Each request starts as a header plus an rtmsg, takes its attributes
 * if it has some, and gets its length last. Each parser hands forEachMessage a callback that
 * checks the fixed header's size, walks the attributes behind it and adds to the caller's result.
 * A callback returns false for a malformed message and true for one that is merely of no interest.
 */
#include "sources/RouteNetlink.h"

#include "sources/NetlinkMessages.h"

#include <algorithm>

#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tarnivelo::sources {

namespace {

// A request of the route family: its header and an rtmsg (a rule's header has the same layout).
QByteArray routeRequest(quint16 type, quint16 flags, quint32 sequence, quint8 family, quint8 destinationLength)
{
    // nlmsg_len stays 0 here because attributes may still follow; the callers run setLength after
    // the last append.
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    QByteArray request(reinterpret_cast<const char*>(&header), sizeof(header));
    rtmsg route{};
    route.rtm_family = family;
    route.rtm_dst_len = destinationLength;
    request.append(reinterpret_cast<const char*>(&route), sizeof(route));
    return request;
}

} // namespace

QByteArray NetlinkRouteRequest(quint32 sequence, QByteArrayView address, quint32 mark)
{
    // The size alone picks the family, 4 bytes for IPv4 and 16 for IPv6; with another size the
    // caller gets an empty request.
    if (address.size() != 4 && address.size() != 16) {
        return {};
    }
    const bool v4 = address.size() == 4;
    QByteArray request = routeRequest(RTM_GETROUTE, NLM_F_REQUEST, sequence, v4 ? AF_INET : AF_INET6, v4 ? 32 : 128);
    appendAttribute(request, RTA_DST, address);
    if (mark != 0) {
        appendAttribute(request, RTA_MARK, QByteArrayView(reinterpret_cast<const char*>(&mark), sizeof(mark)));
    }
    setLength(request);
    return request;
}

DumpStatus ParseRouteReply(QByteArrayView bytes, std::optional<int>& interfaceIndex)
{
    MessageWalk walk;
    walk.singleAnswer = true;
    walk.refusalAnswers = true;
    return forEachMessage(
        bytes, RTM_NEWROUTE,
        [&interfaceIndex](QByteArrayView body) {
            // An rtmsg is 12 bytes, so a body of exactly 12 passes and leaves an empty attribute
            // list.
            if (body.size() < qsizetype(sizeof(rtmsg))) {
                return false;
            }
            const auto route = readAt<rtmsg>(body, 0);
            std::optional<int> index;
            const bool wellFormed = forEachAttribute(
                body.sliced(alignedLength(sizeof(rtmsg))), [&index](quint16 type, QByteArrayView payload) {
                    if (type == RTA_OIF && payload.size() >= qsizetype(sizeof(quint32))) {
                        index = int(readAt<quint32>(payload, 0));
                    }
                });
            // A local or broadcast answer is no way out to the Internet.
            if (route.rtm_type == RTN_UNICAST && index && *index > 0) {
                // Written only on a match, so the caller's value survives otherwise: pass in an
                // empty optional to tell "no route" apart.
                interfaceIndex = index;
            }
            return wellFormed;
        },
        walk);
}

QByteArray NetlinkRouteDumpRequest(quint32 sequence, quint8 family)
{
    QByteArray request = routeRequest(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, sequence, family, 0);
    setLength(request);
    return request;
}

DumpStatus ParseMainRoutes(QByteArrayView bytes, std::vector<MainRoute>& routes)
{
    return forEachMessage(bytes, RTM_NEWROUTE, [&routes](QByteArrayView body) {
        if (body.size() < qsizetype(sizeof(rtmsg))) {
            return false;
        }
        const auto route = readAt<rtmsg>(body, 0);
        // The header's table field has only 8 bits. RTA_TABLE carries the full 32-bit number and
        // replaces it below, as table 1000 would not fit in the header.
        quint32 table = route.rtm_table;
        bool gateway = false;
        MainRoute found;
        const bool wellFormed =
            forEachAttribute(body.sliced(alignedLength(sizeof(rtmsg))), [&](quint16 type, QByteArrayView payload) {
                if (type == RTA_GATEWAY) {
                    gateway = true;
                }
                if (payload.size() < qsizetype(sizeof(quint32))) {
                    return;
                }
                const quint32 value = readAt<quint32>(payload, 0);
                if (type == RTA_TABLE) {
                    table = value;
                } else if (type == RTA_OIF) {
                    // A route without this attribute keeps index 0 and is dropped by the test
                    // below.
                    found.interfaceIndex = int(value);
                } else if (type == RTA_PRIORITY) {
                    found.priority = value;
                }
            });
        // A full-length prefix means a single host: with a gateway, an IPv4 /32 is taken and a /24
        // is not.
        const quint8 hostLength = route.rtm_family == AF_INET ? 32 : 128;
        found.isDefault = route.rtm_dst_len == 0;
        const bool hostViaGateway = route.rtm_dst_len == hostLength && gateway;
        if (wellFormed && table == RT_TABLE_MAIN && route.rtm_type == RTN_UNICAST && found.interfaceIndex > 0 &&
            (found.isDefault || hostViaGateway)) {
            routes.push_back(found);
        }
        return wellFormed;
    });
}

QByteArray NetlinkRuleDumpRequest(quint32 sequence, quint8 family)
{
    QByteArray request = routeRequest(RTM_GETRULE, NLM_F_REQUEST | NLM_F_DUMP, sequence, family, 0);
    setLength(request);
    return request;
}

DumpStatus ParseRuleMarks(QByteArrayView bytes, std::vector<quint32>& marks)
{
    return forEachMessage(bytes, RTM_NEWRULE, [&marks](QByteArrayView body) {
        if (body.size() < qsizetype(sizeof(fib_rule_hdr))) {
            return false;
        }
        return forEachAttribute(body.sliced(alignedLength(sizeof(fib_rule_hdr))),
                                [&marks](quint16 type, QByteArrayView payload) {
                                    if (type != FRA_FWMARK || payload.size() < qsizetype(sizeof(quint32))) {
                                        return;
                                    }
                                    const quint32 mark = readAt<quint32>(payload, 0);
                                    // Mark 0 is left out because NetlinkRouteRequest takes it as
                                    // "no mark". The search covers what the vector already held,
                                    // so marks 16, 32, 16 give 16, 32, also across two calls that
                                    // share it.
                                    if (mark != 0 && std::find(marks.begin(), marks.end(), mark) == marks.end()) {
                                        marks.push_back(mark);
                                    }
                                });
    });
}

} // namespace tarnivelo::sources
