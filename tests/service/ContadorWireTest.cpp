// The counting service's answer as bytes: the meter and the service agree on nothing else.

#include "ContadorWire.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tarnivelo::contador {
namespace {

std::span<const std::byte> bytesOf(const std::string& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Header: "TNVC", version 1, records of 32 bytes, one record, 4 bytes reserved; then cgroup 0x0102030405060708,
// ifindex 0x0a0b0c0d, sent (1), 3 bytes of padding, 0x1122334455667788 bytes, 3 packets, all little-endian.
const std::string OneRecord = std::string("TNVC\x01\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16) +
                              std::string("\x08\x07\x06\x05\x04\x03\x02\x01\x0d\x0c\x0b\x0a\x01\x00\x00\x00"
                                          "\x88\x77\x66\x55\x44\x33\x22\x11\x03\x00\x00\x00\x00\x00\x00\x00",
                                          32);
const WireRecord TheRecord{0x0102030405060708, 0x0a0b0c0d, Direction::Sent, 0x1122334455667788, 3};

TEST(ContadorWire, WritesTheDocumentedBytes)
{
    EXPECT_EQ(encodeAnswer({TheRecord}), OneRecord);
    EXPECT_EQ(encodeAnswer({}), std::string("TNVC\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16));
}

TEST(ContadorWire, ReadsBackWhatWasWritten)
{
    const std::vector<WireRecord> records{TheRecord, {7, 2, Direction::Received, 1500, 1}};
    EXPECT_EQ(decodeAnswer(bytesOf(encodeAnswer(records))), records);
}

TEST(ContadorWire, ReadsTheKnownFieldsOfALongerRecord)
{
    // A later version's record, 8 bytes longer, added at its end.
    std::string later = OneRecord;
    later[6] = 40;
    later.append(8, '\x7f');
    EXPECT_EQ(decodeAnswer(bytesOf(later)), std::vector<WireRecord>{TheRecord});
}

TEST(ContadorWire, RefusesWhatIsNoAnswer)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a header cut short", OneRecord.substr(0, 15)},
        {"another magic", "TNVX" + OneRecord.substr(4)},
        {"version 0", OneRecord.substr(0, 4) + std::string("\x00\x00", 2) + OneRecord.substr(6)},
        {"records shorter than version 1's", OneRecord.substr(0, 6) + std::string("\x1f\x00", 2) + OneRecord.substr(8)},
        {"a record cut short", OneRecord.substr(0, OneRecord.size() - 1)},
        {"more than its count says", OneRecord + std::string(32, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decodeAnswer(bytesOf(c.bytes)).has_value()) << c.what;
    }
}

} // namespace
} // namespace tarnivelo::contador
