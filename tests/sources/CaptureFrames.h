#pragma once

// Builds captured frames of each link type and writes them to capture savefiles, so that the classifier can be
// driven through the capture library exactly as a live capture drives it.

#include "sources/Address6.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace tarnivelo::sources::capturetest {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t Ip(int a, int b, int c, int d)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

// Savefile link-type numbers.
enum LinkType : std::uint32_t {
    kLinkNull = 0,
    kLinkEthernet = 1,
    kLinkRaw = 101,
    kLinkLoop = 108,
    kLinkLinuxSll = 113,
    kLinkIpv4 = 228,
    kLinkIpv6 = 229,
    kLinkLinuxSll2 = 276,
};

inline void PutBe16(Bytes& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

inline void PutBe32(Bytes& out, std::uint32_t v)
{
    PutBe16(out, std::uint16_t(v >> 16));
    PutBe16(out, std::uint16_t(v));
}

inline void PutLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(std::uint8_t(v >> (8 * i)));
    }
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An IPv4 packet whose total-length field says totalLength; only payloadBytes of payload follow the header, as
// in a capture cut short by its snapshot length.
inline Bytes Ipv4(std::uint32_t source, std::uint32_t destination, std::uint16_t totalLength,
                  std::uint16_t payloadBytes = 0)
{
    Bytes out;
    out.push_back(0x45);
    out.push_back(0);
    PutBe16(out, totalLength);
    PutBe16(out, 0x1234); // identification
    PutBe16(out, 0x4000); // don't fragment
    out.push_back(64);    // time to live
    out.push_back(17);    // UDP
    PutBe16(out, 0);      // checksum, not read
    PutBe32(out, source);
    PutBe32(out, destination);
    out.resize(out.size() + payloadBytes, 0xAB);
    return out;
}

// An IPv6 address from its text; all zeros when the text is not one.
inline Address6 V6(const char* text)
{
    std::array<std::uint8_t, 16> bytes{};
    ::inet_pton(AF_INET6, text, bytes.data());
    return Address6::FromBytes(bytes.data());
}

inline void PutAddress6(Bytes& out, const Address6& address)
{
    for (const quint64 half : {address.high, address.low}) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(std::uint8_t(half >> shift));
        }
    }
}

// An IPv6 packet whose payload-length field says payloadLength, with the extension headers given (the first of
// them of type nextHeader) and then payloadBytes more bytes, as in a capture cut short by its snapshot length.
inline Bytes Ipv6(const Address6& source, const Address6& destination, std::uint16_t payloadLength,
                  std::uint8_t nextHeader = 17, const Bytes& extensions = {}, std::uint16_t payloadBytes = 0)
{
    Bytes out{0x60, 0, 0, 0};
    PutBe16(out, payloadLength);
    out.push_back(nextHeader);
    out.push_back(64); // hop limit
    PutAddress6(out, source);
    PutAddress6(out, destination);
    out.insert(out.end(), extensions.begin(), extensions.end());
    out.resize(out.size() + payloadBytes, 0xAB);
    return out;
}

// A bare IPv6 header between two addresses of no one's.
inline Bytes Ipv6()
{
    return Ipv6(V6("2001:db8:ee::1"), V6("2001:db8:ee::2"), 0);
}

inline Bytes EthernetHeader(std::uint16_t etherType, const std::vector<std::uint16_t>& tagTypes = {})
{
    Bytes out{0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    for (const std::uint16_t tag : tagTypes) {
        PutBe16(out, tag);
        PutBe16(out, 0x0064); // VLAN 100
    }
    PutBe16(out, etherType);
    return out;
}

inline Bytes Ethernet(const Bytes& payload, std::uint16_t etherType = 0x0800,
                      const std::vector<std::uint16_t>& tagTypes = {})
{
    return EthernetHeader(etherType, tagTypes) + payload;
}

// Linux cooked capture v1: packet type, ARPHRD type, address length, 8 address bytes, protocol.
inline Bytes Cooked(const Bytes& payload, std::uint16_t protocol = 0x0800, std::uint16_t packetType = 0)
{
    Bytes out;
    PutBe16(out, packetType);
    PutBe16(out, 512); // ARPHRD_PPP
    PutBe16(out, 0);
    out.resize(out.size() + 8, 0);
    PutBe16(out, protocol);
    return out + payload;
}

// Linux cooked capture v2: protocol, reserved, interface index, ARPHRD type, packet type, address length and
// 8 address bytes.
inline Bytes Cooked2(const Bytes& payload, std::uint16_t protocol = 0x0800)
{
    Bytes out;
    PutBe16(out, protocol);
    PutBe16(out, 0);
    PutBe32(out, 3);
    PutBe16(out, 512);
    out.push_back(4); // sent by us
    out.push_back(0);
    out.resize(out.size() + 8, 0);
    return out + payload;
}

// BSD loopback: the address family in the byte order of the capturing machine.
inline Bytes Loopback(const Bytes& payload, std::uint32_t family, bool bigEndian)
{
    Bytes out;
    if (bigEndian) {
        PutBe32(out, family);
    } else {
        PutLe32(out, family);
    }
    return out + payload;
}

// A savefile in the classic format, microsecond time stamps, written in little-endian order.
class SavefileWriter {
public:
    SavefileWriter(const QString& path, std::uint32_t linkType, std::uint32_t snapshotLength = 65535)
        : m_out(path.toStdString(), std::ios::binary | std::ios::trunc)
    {
        Bytes header;
        PutLe32(header, 0xA1B2C3D4);
        header.push_back(2); // version 2.4
        header.push_back(0);
        header.push_back(4);
        header.push_back(0);
        PutLe32(header, 0); // time zone
        PutLe32(header, 0); // accuracy
        PutLe32(header, snapshotLength);
        PutLe32(header, linkType);
        Write(header);
    }

    // originalLength 0 means the frame was captured whole.
    void Add(const Bytes& frame, std::uint32_t originalLength = 0)
    {
        Bytes record;
        PutLe32(record, m_seconds++);
        PutLe32(record, 0);
        PutLe32(record, std::uint32_t(frame.size()));
        PutLe32(record, originalLength != 0 ? originalLength : std::uint32_t(frame.size()));
        Write(record);
        Write(frame);
    }

    bool Close()
    {
        m_out.close();
        return !m_out.fail();
    }

private:
    void Write(const Bytes& bytes)
    {
        m_out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::ofstream m_out;
    std::uint32_t m_seconds = 1700000000;
};

} // namespace tarnivelo::sources::capturetest
