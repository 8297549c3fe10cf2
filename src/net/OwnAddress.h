#pragma once

#include <string>

namespace tarnivelo::net {

// Whether `peer`, a connection's remote address as the server reads it (an IPv4 one may come mapped into IPv6, a
// link-local one with its "%interface"), is this machine's own: a loopback address, the connection's own `local`
// address, or an address of one of the machine's interfaces. A program on the machine itself may see what its
// user may; a household member's device on the network may not.
bool IsOwnAddress(const std::string& peer, const std::string& local);

} // namespace tarnivelo::net
