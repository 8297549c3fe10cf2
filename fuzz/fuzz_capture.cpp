// Captured frames come from the network: whatever their bytes and captured length, classifying one must read
// nothing outside it. The first byte picks the link type, the next four the adapter's address; the rest is the
// frame, handed over in a buffer of exactly its length. The same bytes are also read as a dotted address.
#include "sources/AddressRanges.h"
#include "sources/PacketClassifier.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tarnivelo::sources;

namespace {

constexpr int kLinkTypes[] = {0, 1, 12, 101, 108, 113, 228, 276, 105};

struct Fixture {
    CaptureCounters counters;
    PacketClassifier classifier{tranges{{0x0A000000u, 0x0AFFFFFFu}, {0xC6336400u, 0xC63364FFu}},
                                tranges{{0xC0A80000u, 0xC0A8FFFFu}, {0xE0000000u, 0xEFFFFFFFu}}, counters};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    if (size < 5) {
        return 0;
    }
    fixture.classifier.SetLinkType(kLinkTypes[data[0] % std::size(kLinkTypes)]);
    fixture.classifier.SetAdapterAddress(std::uint32_t(data[1]) << 24 | std::uint32_t(data[2]) << 16 |
                                         std::uint32_t(data[3]) << 8 | data[4]);
    const std::size_t length = size - 5;
    const auto frame = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::copy(data + 5, data + size, frame.get());
    fixture.classifier.Classify(frame.get(), std::uint32_t(length));

    (void)ParseDottedAddress(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
