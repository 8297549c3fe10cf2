/*
 * Builds the two-level map that gives an IPv4 address its class, and answers batches of addresses
 * from it. The constructor merges both range lists into ordered segments, walks the 65536 blocks
 * of 65536 addresses once alongside them, and writes a state for each block and a group for each
 * mixed one. The finished tables are then copied into one aligned allocation that the lookups
 * read. Blocks with too many stretches keep their changes in two vectors, which Search reads.
 */
#include "sources/AddressClassIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <sys/mman.h>

namespace tarnivelo::sources {

namespace {

// The size of a large page of the processors the program runs on.
constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Both bounds belong to the segment.
struct Segment {
    quint32 lower;
    quint32 upper;
    AddressClass addressClass;
};

// The national ranges less every local address, as the local list wins, with the local ranges, in order.
std::vector<Segment> Segments(const tranges& national, const tranges& local)
{
    std::vector<Segment> nationalOnly;
    std::size_t j = 0;
    for (const trange& r : national) {
        // A local range that ends before this national range cannot touch a later one either, so j
        // never goes back. It is not moved past the ranges used below, as one local range may cut
        // several national ones.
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
    // A plain merge by lower bound is enough, because the national pieces no longer overlap a
    // local range.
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

// The leading 0 in m_crowdedFrom is the start of the first crowded block, so that entries k and k
// + 1 bound the changes of block k.
AddressClassIndex::AddressClassIndex(const tranges& national, const tranges& local) : m_crowdedFrom{0}
{
    std::vector<std::uint64_t> states(kBlocks / 32, 0);
    std::vector<std::uint32_t> mixedBefore(kBlocks / 32, 0);
    std::vector<Group> groups;
    const std::vector<Segment> segments = Segments(national, local);
    std::vector<std::uint32_t> changes;
    std::size_t next = 0; // the first segment that ends in the current block or later
    for (std::size_t block = 0; block < kBlocks; ++block) {
        if (block % 32 == 0) {
            // Taken before the word's first block is examined, so it counts only the mixed blocks
            // of earlier words; ClassifyMixed adds those lower in the same word.
            mixedBefore[block / 32] = std::uint32_t(groups.size());
        }
        const quint64 low = quint64(block) << 16;
        const quint64 high = low | 0xFFFFu;
        // Only segments that end before the block are passed over. One that reaches into later
        // blocks stays current, and the whole walk needs a single pass over the segments.
        while (next < segments.size() && segments[next].upper < low) {
            ++next;
        }
        unsigned state = unsigned(AddressClass::International);
        if (next < segments.size() && segments[next].lower <= high) {
            const Segment& s = segments[next];
            // Only a segment that covers the block from end to end gives it a single class; one
            // that merely touches it makes it mixed.
            state = s.lower <= low && s.upper >= high ? unsigned(s.addressClass) : kMixed;
        }
        states[block / 32] |= std::uint64_t(state) << ((block % 32) * 2);
        if (state != kMixed) {
            continue;
        }
        changes.clear();
        const auto change = [&](quint64 from, AddressClass c) {
            // The offset goes above the class byte, so entries sort by offset: National from
            // offset 0x0100 on is 0x010001.
            changes.push_back(std::uint32_t((from - low) << 8) | std::uint32_t(c));
        };
        quint64 covered = low; // the first address of the block not yet described
        for (std::size_t i = next; i < segments.size() && segments[i].lower <= high; ++i) {
            const Segment& s = segments[i];
            if (s.lower > covered) {
                change(covered, AddressClass::International);
            }
            // A segment begun in an earlier block is cut to start at offset 0. With the gap entry
            // above, this makes the first change of a block always lie at offset 0, as AddGroup
            // and Search need.
            change(std::max<quint64>(s.lower, low), s.addressClass);
            covered = quint64(s.upper) + 1;
            if (covered > high) {
                break;
            }
        }
        // Addresses after the last segment in the block belong to neither list.
        if (covered <= high) {
            change(covered, AddressClass::International);
        }
        AddGroup(groups, changes);
    }

    // The groups first, as they need the strictest alignment; at most 1 MiB of groups and 24 KiB else.
    const std::size_t groupBytes = groups.size() * sizeof(Group);
    const std::size_t stateBytes = states.size() * sizeof(std::uint64_t);
    const std::size_t rankBytes = mixedBefore.size() * sizeof(std::uint32_t);
    // Rounded up to whole large pages, as aligned_alloc wants a multiple of the alignment and the
    // advice below concerns whole pages.
    const std::size_t size = (groupBytes + stateBytes + rankBytes + kLargePage - 1) / kLargePage * kLargePage;
    auto* memory = static_cast<std::byte*>(std::aligned_alloc(kLargePage, size));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    // Only advice: without large pages the lookups are the same, only slower.
    madvise(memory, size, MADV_HUGEPAGE);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!groups.empty()) {
        std::memcpy(memory, groups.data(), groupBytes);
    }
    std::memcpy(memory + groupBytes, states.data(), stateBytes);
    std::memcpy(memory + groupBytes + stateBytes, mixedBefore.data(), rankBytes);
    // Shared ownership lets copies of the index use the same tables: the raw pointers copied with
    // it stay valid until the last copy is gone.
    m_memory = std::shared_ptr<const void>(memory, [](const void* p) { std::free(const_cast<void*>(p)); });
    m_groups = reinterpret_cast<const Group*>(memory);
    m_states = reinterpret_cast<const std::uint64_t*>(memory + groupBytes);
    m_mixedBefore = reinterpret_cast<const std::uint32_t*>(memory + groupBytes + stateBytes);
}

// Must be called once for each mixed block in ascending order, since a group is found only by its
// block's rank.
void AddressClassIndex::AddGroup(std::vector<Group>& groups, const std::vector<std::uint32_t>& changes)
{
    Group group{};
    std::fill(std::begin(group.startsAfter), std::end(group.startsAfter), std::int16_t(0x7FFF));
    if (changes.size() > kStretches) {
        group.classes = 0xFFFF; // kCrowded everywhere
        // The number of this crowded block, split over two 16-bit places that Search puts together
        // again.
        const auto crowded = std::uint32_t(m_crowdedFrom.size() - 1);
        group.startsAfter[0] = std::int16_t(crowded & 0xFFFFu);
        group.startsAfter[1] = std::int16_t(crowded >> 16);
        m_crowdedChanges.insert(m_crowdedChanges.end(), changes.begin(), changes.end());
        m_crowdedFrom.push_back(std::uint32_t(m_crowdedChanges.size()));
    } else {
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (i > 0) {
                // A stretch starting at offset 0x0100 is stored as 0x00FF ^ 0x8000 = 0x80FF.
                // Offset 0x0100 becomes 0x8100, which is greater as a signed number, so the
                // stretch has started; offset 0x00FF becomes 0x80FF, which is not. Only the first
                // change has offset 0, so the subtraction cannot go below zero.
                group.startsAfter[i - 1] = std::int16_t(((changes[i] >> 8) - 1) ^ 0x8000u);
            }
            group.classes |= std::uint16_t((changes[i] & 3u) << (2 * i));
        }
    }
    groups.push_back(group);
}

void AddressClassIndex::Classify(const quint32* addresses, AddressClass* classes, std::size_t count) const
{
    // Working in parts bounds the list of mixed positions, which can then live on the stack.
    constexpr std::size_t kPart = 256;
    std::uint16_t mixed[kPart];
    const std::uint64_t* const states = m_states;
    const std::uint32_t* const mixedBefore = m_mixedBefore;
    const Group* const groups = m_groups;
    for (std::size_t from = 0; from < count; from += kPart) {
        const std::size_t n = std::min(kPart, count - from);
        std::size_t mixedCount = 0;
        // Every address is written down as mixed and kept there only when it is: no branch to guess.
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned state = StateOf(states, addresses[from + i]);
            classes[from + i] = static_cast<AddressClass>(state);
            // mixedCount is at most i here, so the write stays inside the array even when the
            // whole part is mixed.
            mixed[mixedCount] = std::uint16_t(i);
            mixedCount += state == kMixed ? 1 : 0;
        }
        for (std::size_t j = 0; j < mixedCount; ++j) {
            const std::size_t i = from + mixed[j];
            // Replaces the value 3 that the first pass left here, which is no AddressClass.
            classes[i] = ClassifyMixed(states, mixedBefore, groups, addresses[i]);
        }
    }
}

AddressClass AddressClassIndex::Search(quint32 address, const Group& crowded) const
{
    const std::uint32_t which =
        std::uint16_t(crowded.startsAfter[0]) | std::uint32_t(std::uint16_t(crowded.startsAfter[1])) << 16;
    // The last change at or before the address; the first change of a block is at its offset 0.
    const std::uint32_t* base = m_crowdedChanges.data() + m_crowdedFrom[which];
    std::size_t n = m_crowdedFrom[which + 1] - m_crowdedFrom[which];
    // The smallest entry of the next offset: for offset 5 it is 0x600, so an entry at offset 5
    // with class 2, 0x502, is still below it.
    const std::uint32_t limit = ((address & 0xFFFFu) + 1) << 8;
    while (n > 1) {
        const std::size_t half = n / 2;
        // base[0] stays at or before the address throughout; taking half from n in both cases
        // keeps the wanted entry among the n that remain.
        base = base[half] < limit ? base + half : base;
        n -= half;
    }
    return static_cast<AddressClass>(*base & 0xFFu);
}

} // namespace tarnivelo::sources
