#pragma once

#include "sources/InterfaceRow.h"
#include "sources/InternetRoute.h"
#include "sources/NetlinkSocket.h"
#include "store/UniqueFd.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <memory>

namespace tarnivelo::sources {

// The link carrying the Internet in the calling thread's network namespace. The kernel announces every change of
// links, addresses, routes and rules on a netlink socket this object listens to; the route is looked up again
// only after such news, as `ip route get` would (policy rules, marks and metrics included): IPv4 first, IPv6 when
// there is no IPv4 route.
//
// A route into a VPN tunnel (known from the link's kind) is followed to the link carrying the tunnel's packets:
// the route to the tunnel's far end where the link names it, else the lookup with each firewall mark the policy
// rules test (a full-tunnel VPN marks its own packets to keep them off the tunnel), else the main table's
// default route, or route to one host, that leads to no tunnel. A route into a bridge counts the bridge's
// hardware port; a bridge without one (containers, virtual machines) carries no Internet of its own.
//
// In a thread with an event loop the news is heard by the loop, so a quiet tick makes no system call at all;
// elsewhere (tools, tests) each question looks at the socket.
class KernelInternetRoute : public InternetRoute {
public:
    KernelInternetRoute();
    ~KernelInternetRoute() override;
    KernelInternetRoute(const KernelInternetRoute&) = delete;
    KernelInternetRoute& operator=(const KernelInternetRoute&) = delete;

    std::optional<InternetLink> Current() override;

    // How many times the route was looked up: only after news, never on a quiet tick.
    int Lookups() const { return m_lookups; }

    // Whether the link's kind makes it a tunnel whose packets travel inside another link's.
    static bool IsTunnel(const InterfaceRow& row);

private:
    void Listen();
    void StopListening();
    bool HasNews();
    // Empties the socket; true when anything was in it, or news may have been lost.
    bool Drain();
    std::optional<InternetLink> Resolve();
    std::optional<InternetLink> Follow(const InterfaceRows& links, int index, QByteArrayView destination, int depth);
    std::optional<int> RouteTo(QByteArrayView destination, quint32 mark);
    std::optional<int> CarrierOfTunnel(const InterfaceRows& links, const InterfaceRow& tunnel,
                                       QByteArrayView destination);

    store::UniqueFd m_news;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_heard = false;  // the loop heard news since the last question
    bool m_broken = false; // the socket failed; made again at the next question
    NetlinkSocket m_socket;
    bool m_stale = true;
    int m_lookups = 0;
    std::optional<InternetLink> m_link;
};

} // namespace tarnivelo::sources
