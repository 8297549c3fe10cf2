/*
 * Decides whether a peer address belongs to this machine by bringing each address into one
 * sixteen-byte form and comparing bytes. Text goes through parse(), system addresses through
 * mapped() or a plain copy. Text that is no address makes the answer false.
 */
#include "net/OwnAddress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace tarnivelo::net {

namespace {

// An address as sixteen bytes, an IPv4 one mapped into IPv6 (::ffff:a.b.c.d), so that both spellings compare equal.
using Bytes = std::array<unsigned char, 16>;

Bytes mapped(const in_addr& v4)
{
    Bytes bytes{};
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4, 4);
    return bytes;
}

std::optional<Bytes> parse(std::string text)
{
    // inet_pton rejects an interface suffix; fe80::1%eth0 becomes fe80::1, and text without '%'
    // stays whole.
    text = text.substr(0, text.find('%'));
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return mapped(v4);
    }
    Bytes bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        return bytes;
    }
    return std::nullopt;
}

bool isLoopback(const Bytes& bytes)
{
    static const Bytes kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const bool v4 = bytes[10] == 0xff && bytes[11] == 0xff &&
                    std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; });
    return bytes == kLoopback6 || (v4 && bytes[12] == 127);
}

bool isInterfaceAddress(const Bytes& bytes)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address.
        if (!entry->ifa_addr) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            found = mapped(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr) == bytes;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            Bytes own{};
            std::memcpy(own.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, own.size());
            found = own == bytes;
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

bool IsOwnAddress(const std::string& peer, const std::string& local)
{
    const std::optional<Bytes> address = parse(peer);
    if (!address) {
        return false;
    }
    // An unparsable local is an empty optional and never equals the address. The interface list,
    // the costliest test, is read last.
    return isLoopback(*address) || address == parse(local) || isInterfaceAddress(*address);
}

} // namespace tarnivelo::net
