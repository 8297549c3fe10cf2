#pragma once

// What the counting service (tarnivelo-contador) answers on its Unix socket, and the meter reads. A caller
// connects; the service writes one answer and closes. Little-endian, whatever the machine:
//
//   header, 16 bytes:  magic "TNVC" | u16 version | u16 record size | u32 record count | u32 reserved (0)
//   record, 32 bytes:  u64 cgroup id | u32 ifindex | u8 direction | 3 bytes 0 | u64 bytes | u64 packets
//
// The cgroup id is the cgroup2 directory's inode number (what INET_DIAG_CGROUP_ID and name_to_handle_at give),
// the ifindex the interface's in the namespace the packet passed through, the direction 0 for received and 1 for
// sent. Bytes are the IP packets' lengths (headers included, no link layer), counted since the service started;
// they only grow while it runs. A reader accepts a record size larger than its own, reading the fields it knows:
// fields are only ever added at the end of a record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnivelo::contador {

inline constexpr std::array<char, 4> WireMagic{'T', 'N', 'V', 'C'};
inline constexpr std::uint16_t WireVersion = 1;
inline constexpr std::size_t WireHeaderSize = 16;
inline constexpr std::size_t WireRecordSize = 32;

enum class Direction : std::uint8_t { Received = 0, Sent = 1 };

struct WireRecord {
    std::uint64_t cgroup = 0;
    std::uint32_t ifindex = 0;
    Direction direction = Direction::Received;
    std::uint64_t bytes = 0;
    std::uint64_t packets = 0;

    friend bool operator==(const WireRecord&, const WireRecord&) = default;
};

namespace wire {

inline void put(std::string& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

inline std::uint64_t get(std::span<const std::byte> in, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t(std::to_integer<std::uint8_t>(in[at + i])) << (8 * i);
    }
    return value;
}

} // namespace wire

inline std::string encodeAnswer(const std::vector<WireRecord>& records)
{
    std::string out;
    out.reserve(WireHeaderSize + records.size() * WireRecordSize);
    out.append(WireMagic.data(), WireMagic.size());
    wire::put(out, WireVersion, 2);
    wire::put(out, WireRecordSize, 2);
    wire::put(out, records.size(), 4);
    wire::put(out, 0, 4);
    for (const WireRecord& record : records) {
        wire::put(out, record.cgroup, 8);
        wire::put(out, record.ifindex, 4);
        wire::put(out, static_cast<std::uint8_t>(record.direction), 1);
        wire::put(out, 0, 3);
        wire::put(out, record.bytes, 8);
        wire::put(out, record.packets, 8);
    }
    return out;
}

// The records of a whole answer, or nothing when it is not one (another magic, an older record than version 1's,
// a length that does not match its count).
inline std::optional<std::vector<WireRecord>> decodeAnswer(std::span<const std::byte> in)
{
    if (in.size() < WireHeaderSize) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < WireMagic.size(); ++i) {
        if (std::to_integer<char>(in[i]) != WireMagic[i]) {
            return std::nullopt;
        }
    }
    const std::uint64_t version = wire::get(in, 4, 2);
    const std::uint64_t recordSize = wire::get(in, 6, 2);
    const std::uint64_t count = wire::get(in, 8, 4);
    if (version < 1 || recordSize < WireRecordSize || in.size() != WireHeaderSize + count * recordSize) {
        return std::nullopt;
    }
    std::vector<WireRecord> records;
    records.reserve(count);
    for (std::size_t at = WireHeaderSize; at < in.size(); at += recordSize) {
        WireRecord record;
        record.cgroup = wire::get(in, at, 8);
        record.ifindex = static_cast<std::uint32_t>(wire::get(in, at + 8, 4));
        record.direction = static_cast<Direction>(wire::get(in, at + 12, 1));
        record.bytes = wire::get(in, at + 16, 8);
        record.packets = wire::get(in, at + 24, 8);
        records.push_back(record);
    }
    return records;
}

} // namespace tarnivelo::contador
