#pragma once

#include "sources/Address6.h"

#include <QtGlobal>

#include <vector>

namespace tarnivelo::sources {

// The addresses an adapter holds at one moment: its IPv4 addresses in host order, and its IPv6 addresses of every
// scope (global, temporary, unique-local, link-local).
struct AdapterAddresses {
    std::vector<quint32> ipv4;
    std::vector<Address6> ipv6;
    // Whether one of the IPv6 addresses has global scope (unique-local ones included, as the kernel scopes them).
    bool globalIpv6 = false;

    // An adapter with an IPv4 address or a global IPv6 address can reach beyond its link.
    bool Reaches() const { return !ipv4.empty() || globalIpv6; }
    bool Empty() const { return ipv4.empty() && ipv6.empty(); }
    bool operator==(const AdapterAddresses&) const = default;
};

} // namespace tarnivelo::sources
