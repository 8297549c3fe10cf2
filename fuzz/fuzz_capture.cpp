// Captured frames come from the network and range files from anyone: whatever their bytes and captured length,
// classifying a frame must read nothing outside it, and reading a range entry must not fail. The first byte picks
// the link type (its high bits a wire length beyond what was captured), the next four the adapter's IPv4 address
// and the sixteen after them its IPv6 address; the rest is the frame, handed over in a buffer of exactly its
// length. The same bytes are also read as a range entry and as a dotted address.
#include "sources/AddressRanges.h"
#include "sources/PacketClassifier.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tarnivelo::sources;

namespace {

constexpr int kLinkTypes[] = {0, 1, 12, 101, 108, 113, 228, 229, 276, 105};
constexpr std::size_t kHeader = 1 + 4 + 16;

struct Fixture {
    Fixture()
    {
        classifier.SetRanges(tranges{{0x0A000000u, 0x0AFFFFFFu}, {0xC6336400u, 0xC63364FFu}},
                             tranges{{0xC0A80000u, 0xC0A8FFFFu}, {0xE0000000u, 0xEFFFFFFFu}},
                             tranges6{{{0x20010DB800000000ull, 0}, {0x20010DB8FFFFFFFFull, ~0ull}}},
                             tranges6{{{0xFD00000000000000ull, 0}, {0xFDFFFFFFFFFFFFFFull, ~0ull}}});
    }
    CaptureCounters counters;
    PacketClassifier classifier{counters};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)ParseRangeEntry(text);
    (void)ParseDottedAddress(text);
    if (size < kHeader) {
        return 0;
    }
    fixture.classifier.SetLinkType(kLinkTypes[(data[0] & 0x0F) % std::size(kLinkTypes)]);
    AdapterAddresses adapter;
    adapter.ipv4.push_back(std::uint32_t(data[1]) << 24 | std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 8 |
                           data[4]);
    adapter.ipv6.push_back(Address6::FromBytes(data + 5));
    fixture.classifier.SetAdapterAddresses(adapter);
    const std::size_t length = size - kHeader;
    const auto frame = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::copy(data + kHeader, data + size, frame.get());
    const auto wire = std::uint32_t(length + std::size_t(data[0] >> 4) * 20000);
    fixture.classifier.Classify(frame.get(), std::uint32_t(length), wire);
    return 0;
}
