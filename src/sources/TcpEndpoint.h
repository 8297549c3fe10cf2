#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/Address6.h"

#include <QtGlobal>

#include <algorithm>

namespace tarnivelo::sources {

// One end of a TCP connection as sock_diag reports it. An IPv6 socket talking IPv4 reports IPv4-mapped addresses
// (::ffff:a.b.c.d); those are kept as the IPv4 addresses they are, so that they match the link's IPv4 addresses.
struct TcpEndpoint {
    bool isIpv6 = false;
    quint32 ipv4 = 0; // host order, when !isIpv6
    Address6 ipv6;
    quint16 port = 0;

    bool IsLoopback() const { return isIpv6 ? ipv6 == Address6{0, 1} : (ipv4 >> 24) == 127; }
    // Whether the address is one of the adapter's.
    bool In(const AdapterAddresses& addresses) const
    {
        return isIpv6 ? std::find(addresses.ipv6.begin(), addresses.ipv6.end(), ipv6) != addresses.ipv6.end()
                      : std::find(addresses.ipv4.begin(), addresses.ipv4.end(), ipv4) != addresses.ipv4.end();
    }
    bool operator==(const TcpEndpoint&) const = default;
};

} // namespace tarnivelo::sources
