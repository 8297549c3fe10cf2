/*
 * Finds the link that carries the Internet by asking the kernel for its route to a public address,
 * and keeps the answer until a change is announced. Current asks HasNews, which takes the flag set
 * by the event loop's notifier or, without a notifier, drains the news socket itself. On news
 * Resolve dumps the links, asks RouteTo and hands the interface to Follow, which looks through
 * tunnels and bridges. A link dump or route lookup that fails sets m_stale, so the next question
 * looks again.
 */
#include "sources/KernelInternetRoute.h"

#include "sources/NetlinkNews.h"
#include "sources/RouteNetlink.h"

#include <QAbstractEventDispatcher>
#include <QStringList>

#include <algorithm>
#include <utility>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace tarnivelo::sources {

namespace {

// Global addresses of public name servers: where "the Internet" is, for the lookup. Nothing is sent to them.
QByteArray internetAddress(int family)
{
    // The size carries the family onward: CarrierOfTunnel tells IPv4 from IPv6 by 4 or 16 bytes.
    QByteArray address(family == AF_INET ? 4 : 16, '\0');
    ::inet_pton(family, family == AF_INET ? "8.8.8.8" : "2001:4860:4860::8888", address.data());
    return address;
}

// Tunnels within tunnels are followed this deep at most; a loop of routes ends here too.
constexpr int MaxDepth = 4;

const InterfaceRow* findLink(const InterfaceRows& links, int index)
{
    const auto it =
        std::find_if(links.begin(), links.end(), [index](const InterfaceRow& row) { return row.index == index; });
    return it == links.end() ? nullptr : &*it;
}

} // namespace

KernelInternetRoute::KernelInternetRoute()
{
    // Listening starts before the first lookup, so a change made between the two is still heard.
    Listen();
}

KernelInternetRoute::~KernelInternetRoute()
{
    StopListening();
}

void KernelInternetRoute::StopListening()
{
    // The notifier goes before the descriptor it watches.
    m_notifier.reset();
    m_news.reset();
}

// A kind not listed, such as a VLAN's, counts as the carrying link itself; hardware has an empty
// kind and so is no tunnel.
bool KernelInternetRoute::IsTunnel(const InterfaceRow& row)
{
    static const QStringList tunnels{
        QStringLiteral("tun"),  QStringLiteral("wireguard"), QStringLiteral("ipip"),   QStringLiteral("sit"),
        QStringLiteral("gre"),  QStringLiteral("ip6tnl"),    QStringLiteral("ip6gre"), QStringLiteral("vti"),
        QStringLiteral("vti6"), QStringLiteral("xfrm"),
    };
    return tunnels.contains(row.kind);
}

void KernelInternetRoute::Listen()
{
    m_news.reset(OpenNetlinkNews(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                 RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_RULE));
    if (!m_news) {
        return;
    }
    // The IPv6 rules' group lies beyond the bits of the bind mask.
    const int group = RTNLGRP_IPV6_RULE;
    ::setsockopt(m_news.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof(group));
    // A notifier needs a thread with an event dispatcher; without one HasNews reads the socket at
    // each question.
    if (QAbstractEventDispatcher::instance()) {
        m_notifier = std::make_unique<QSocketNotifier>(m_news.get(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            if (Drain()) {
                m_heard = true;
            }
        });
    }
}

bool KernelInternetRoute::HasNews()
{
    if (m_broken) {
        m_broken = false;
        StopListening();
    }
    if (!m_news) {
        // Without a way to hear of changes, every question is news.
        Listen();
        // Changes made while nothing listened were missed, so the link is looked up even when
        // Listen has just succeeded.
        return true;
    }
    if (m_notifier) {
        return std::exchange(m_heard, false);
    }
    return Drain();
}

bool KernelInternetRoute::Drain()
{
    const NewsDrain drained = DrainNetlinkNews(m_news.get());
    if (drained != NewsDrain::Failed) {
        return drained == NewsDrain::News;
    }
    // A socket that fails is made again at the next question, which takes it as news. Not here: this may be the
    // notifier's own signal.
    m_broken = true;
    // A failed socket may stay readable, and an enabled notifier would then fire over and over
    // until the next question.
    if (m_notifier) {
        m_notifier->setEnabled(false);
    }
    return true;
}

std::optional<InternetLink> KernelInternetRoute::Current()
{
    // HasNews comes first so that waiting news is taken in even when m_stale alone would force the
    // lookup; otherwise the same news would cause a second one.
    if (HasNews() || m_stale) {
        // Asked again at the next question when the kernel could not answer now.
        m_stale = false;
        ++m_lookups;
        m_link = Resolve();
    }
    return m_link;
}

std::optional<InternetLink> KernelInternetRoute::Resolve()
{
    InterfaceRows links;
    if (!m_socket.Run([](quint32 sequence) { return NetlinkDumpRequest(RTM_GETLINK, sequence, AF_UNSPEC); },
                      [&links](QByteArrayView bytes) { return ParseLinkDump(bytes, links); },
                      [&links] { links.clear(); })) {
        // The last known link stands until the links can be read.
        m_stale = true;
        return m_link;
    }
    for (const int family : {AF_INET, AF_INET6}) {
        const QByteArray destination = internetAddress(family);
        // An IPv4 route settles the answer: if Follow finds no carrier behind it, IPv6 is not
        // tried.
        if (const std::optional<int> index = RouteTo(destination, 0)) {
            return Follow(links, *index, destination, 0);
        }
    }
    return std::nullopt;
}

std::optional<InternetLink> KernelInternetRoute::Follow(const InterfaceRows& links, int index,
                                                        QByteArrayView destination, int depth)
{
    const InterfaceRow* row = findLink(links, index);
    // Depth counts the tunnels passed: four tunnels over hardware end at depth 4 and resolve,
    // while a fifth leads to depth 5 and gives nothing.
    if (!row || depth > MaxDepth) {
        return std::nullopt;
    }
    if (IsTunnel(*row)) {
        const std::optional<int> carrier = CarrierOfTunnel(links, *row, destination);
        return carrier ? Follow(links, *carrier, destination, depth + 1) : std::nullopt;
    }
    if (row->kind == QLatin1String("bridge")) {
        const auto port = std::find_if(links.begin(), links.end(), [row](const InterfaceRow& link) {
            // An empty kind picks out hardware, so a bridge with veth ports alone gives nothing.
            return link.master == row->index && link.kind.isEmpty();
        });
        if (port == links.end()) {
            return std::nullopt;
        }
        row = &*port;
    }
    return InternetLink{row->index, row->name, row->kind};
}

std::optional<int> KernelInternetRoute::CarrierOfTunnel(const InterfaceRows& links, const InterfaceRow& tunnel,
                                                        QByteArrayView destination)
{
    if (!tunnel.tunnelRemote.isEmpty()) {
        return RouteTo(tunnel.tunnelRemote, 0);
    }
    const int family = destination.size() == 4 ? AF_INET : AF_INET6;
    std::vector<quint32> marks;
    if (m_socket.Run([family](quint32 sequence) { return NetlinkRuleDumpRequest(sequence, quint8(family)); },
                     [&marks](QByteArrayView bytes) { return ParseRuleMarks(bytes, marks); },
                     [&marks] { marks.clear(); })) {
        for (const quint32 mark : marks) {
            const std::optional<int> index = RouteTo(destination, mark);
            const InterfaceRow* row = index ? findLink(links, *index) : nullptr;
            // A mark whose route still ends in a tunnel is passed over; when no mark helps, or the
            // rules cannot be read, the main table decides.
            if (row && !IsTunnel(*row)) {
                return index;
            }
        }
    }
    std::vector<MainRoute> routes;
    if (!m_socket.Run([family](quint32 sequence) { return NetlinkRouteDumpRequest(sequence, quint8(family)); },
                      [&routes](QByteArrayView bytes) { return ParseMainRoutes(bytes, routes); },
                      [&routes] { routes.clear(); })) {
        return std::nullopt;
    }
    // Default routes before host routes, each by metric.
    std::stable_sort(routes.begin(), routes.end(), [](const MainRoute& a, const MainRoute& b) {
        // Defaults with metrics 600 and 100 and a host route with metric 0 come out as default
        // 100, default 600, host 0.
        return a.isDefault != b.isDefault ? a.isDefault : a.priority < b.priority;
    });
    for (const MainRoute& route : routes) {
        const InterfaceRow* row = findLink(links, route.interfaceIndex);
        if (row && !IsTunnel(*row)) {
            return route.interfaceIndex;
        }
    }
    return std::nullopt;
}

std::optional<int> KernelInternetRoute::RouteTo(QByteArrayView destination, quint32 mark)
{
    std::optional<int> index;
    if (!m_socket.Run([&](quint32 sequence) { return NetlinkRouteRequest(sequence, destination, mark); },
                      [&index](QByteArrayView bytes) { return ParseRouteReply(bytes, index); },
                      [&index] { index.reset(); })) {
        // No route and no answer both give nothing, but only the failure asks for another lookup.
        m_stale = true;
        return std::nullopt;
    }
    return index;
}

} // namespace tarnivelo::sources
