#include "net/OwnAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

using namespace tarnivelo;

namespace {

// An IPv4 address of one of this machine's interfaces other than loopback, as text; none when it has none.
std::optional<std::string> interfaceAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            char text[INET_ADDRSTRLEN] = {};
            if ((ntohl(address.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &address, text, sizeof(text))) {
                found = text;
            }
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

// The peer as the server reads it: an IPv4 address mapped into IPv6 on the listener of both families.
TEST(OwnAddress, LoopbackTheConnectionsOwnAddressAndTheInterfacesAreTheMachines)
{
    const struct {
        const char* peer;
        const char* local;
        bool own;
    } cases[] = {
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"::ffff:127.8.9.10", "::ffff:127.0.0.1", true}, // all of 127.0.0.0/8 is loopback
        {"::1", "::1", true},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7", true}, // a connection from the machine to its own address
        {"192.0.2.7", "::ffff:192.0.2.7", true},
        {"::ffff:192.0.2.8", "::ffff:192.0.2.7", false},
        {"2001:db8::8", "2001:db8::7", false},
        {"fe80::8%veth0", "fe80::7%veth0", false},
        {"::ffff:128.0.0.1", "::ffff:192.0.2.7", false},
        {"", "::1", false},
        {"localhost", "::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " to " + c.local);
        EXPECT_EQ(net::IsOwnAddress(c.peer, c.local), c.own);
    }
    // A peer at one of the machine's addresses reaching another of them.
    if (const std::optional<std::string> own = interfaceAddress()) {
        EXPECT_TRUE(net::IsOwnAddress("::ffff:" + *own, "::ffff:192.0.2.7")) << *own;
    }
}
