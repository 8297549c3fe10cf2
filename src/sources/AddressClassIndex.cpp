#include "sources/AddressClassIndex.h"

namespace tarnivelo::sources {

namespace {

struct Segment {
    quint32 lower;
    quint32 upper;
    AddressClass addressClass;
};

constexpr std::uint64_t kLowBits = 0x5555555555555555ull;

// Counted by hand: the builtin becomes a library call on processors that the build does not assume to have the
// instruction.
inline unsigned PopCount(std::uint64_t x)
{
    x = x - ((x >> 1) & kLowBits);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return unsigned((x * 0x0101010101010101ull) >> 56);
}

// The national ranges less every local address, as the local list wins, with the local ranges, in order.
std::vector<Segment> Segments(const tranges& national, const tranges& local)
{
    std::vector<Segment> nationalOnly;
    std::size_t j = 0;
    for (const trange& r : national) {
        while (j < local.size() && local[j].upper < r.lower) {
            ++j;
        }
        quint64 from = r.lower;
        for (std::size_t k = j; k < local.size() && local[k].lower <= r.upper && from <= r.upper; ++k) {
            if (local[k].lower > from) {
                nationalOnly.push_back({quint32(from), local[k].lower - 1, AddressClass::National});
            }
            from = quint64(local[k].upper) + 1;
        }
        if (from <= r.upper) {
            nationalOnly.push_back({quint32(from), r.upper, AddressClass::National});
        }
    }
    std::vector<Segment> segments;
    segments.reserve(nationalOnly.size() + local.size());
    std::size_t n = 0;
    for (const trange& l : local) {
        while (n < nationalOnly.size() && nationalOnly[n].lower < l.lower) {
            segments.push_back(nationalOnly[n++]);
        }
        segments.push_back({l.lower, l.upper, AddressClass::Local});
    }
    segments.insert(segments.end(), nationalOnly.begin() + std::ptrdiff_t(n), nationalOnly.end());
    return segments;
}

} // namespace

AddressClassIndex::AddressClassIndex() : AddressClassIndex(tranges{}, tranges{}) {}

AddressClassIndex::AddressClassIndex(const tranges& national, const tranges& local)
    : m_states(kBlocks / 32, 0), m_mixedBefore(kBlocks / 32, 0)
{
    const std::vector<Segment> segments = Segments(national, local);
    std::size_t next = 0; // the first segment that ends in the current block or later
    std::uint32_t mixed = 0;
    for (std::size_t block = 0; block < kBlocks; ++block) {
        if (block % 32 == 0) {
            m_mixedBefore[block / 32] = mixed;
        }
        const quint64 low = quint64(block) << 16;
        const quint64 high = low | 0xFFFFu;
        while (next < segments.size() && segments[next].upper < low) {
            ++next;
        }
        unsigned state = unsigned(AddressClass::International);
        if (next < segments.size() && segments[next].lower <= high) {
            const Segment& s = segments[next];
            state = s.lower <= low && s.upper >= high ? unsigned(s.addressClass) : kMixed;
        }
        m_states[block / 32] |= std::uint64_t(state) << ((block % 32) * 2);
        if (state != kMixed) {
            continue;
        }
        ++mixed;
        m_changesFrom.push_back(std::uint32_t(m_changes.size()));
        const auto change = [&](quint64 from, AddressClass c) {
            m_changes.push_back(std::uint32_t((from - low) << 8) | std::uint32_t(c));
        };
        quint64 covered = low; // the first address of the block not yet described
        for (std::size_t i = next; i < segments.size() && segments[i].lower <= high; ++i) {
            const Segment& s = segments[i];
            if (s.lower > covered) {
                change(covered, AddressClass::International);
            }
            change(std::max<quint64>(s.lower, low), s.addressClass);
            covered = quint64(s.upper) + 1;
            if (covered > high) {
                break;
            }
        }
        if (covered <= high) {
            change(covered, AddressClass::International);
        }
    }
    m_changesFrom.push_back(std::uint32_t(m_changes.size()));
}

AddressClass AddressClassIndex::Search(quint32 address, std::uint64_t word, unsigned shift) const
{
    const quint32 block = address >> 16;
    const std::uint64_t mixedBelow = word & (word >> 1) & kLowBits & ((std::uint64_t(1) << shift) - 1);
    const std::uint32_t rank = m_mixedBefore[block >> 5] + PopCount(mixedBelow);
    // The last change at or before the address; the first change of a block is at its offset 0.
    const std::uint32_t* base = m_changes.data() + m_changesFrom[rank];
    std::size_t n = m_changesFrom[rank + 1] - m_changesFrom[rank];
    const std::uint32_t limit = ((address & 0xFFFFu) + 1) << 8;
    while (n > 1) {
        const std::size_t half = n / 2;
        base = base[half] < limit ? base + half : base;
        n -= half;
    }
    return static_cast<AddressClass>(*base & 0xFFu);
}

} // namespace tarnivelo::sources
