#pragma once

#include <QtGlobal>

#include <compare>
#include <cstdint>

namespace tarnivelo::sources {

// An IPv6 address as two 64-bit numbers, the first eight bytes in high, so that addresses compare and count as
// numbers do.
struct Address6 {
    quint64 high = 0;
    quint64 low = 0;

    auto operator<=>(const Address6&) const = default;

    // From the sixteen bytes of a header or a socket address, in network order.
    static Address6 FromBytes(const std::uint8_t* bytes)
    {
        Address6 address;
        for (int i = 0; i < 8; ++i) {
            address.high = (address.high << 8) | bytes[i];
            address.low = (address.low << 8) | bytes[8 + i];
        }
        return address;
    }

    // The address with every bit after the first prefixLength bits (0 to 128) cleared, or set.
    Address6 First(int prefixLength) const { return Masked(prefixLength, false); }
    Address6 Last(int prefixLength) const { return Masked(prefixLength, true); }

    // The next address; the last address wraps to the first.
    Address6 Next() const { return low == ~quint64(0) ? Address6{high + 1, 0} : Address6{high, low + 1}; }

private:
    Address6 Masked(int prefixLength, bool set) const
    {
        const auto hostBits = [](int bits) {
            return bits >= 64 ? ~quint64(0) : bits <= 0 ? 0 : (quint64(1) << bits) - 1;
        };
        const quint64 highHost = hostBits(64 - prefixLength);
        const quint64 lowHost = hostBits(128 - prefixLength);
        return set ? Address6{high | highHost, low | lowHost} : Address6{high & ~highHost, low & ~lowHost};
    }
};

} // namespace tarnivelo::sources
