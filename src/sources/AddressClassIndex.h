#pragma once

#include "sources/AddressRanges.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnivelo::sources {

enum class AddressClass : std::uint8_t { International = 0, National = 1, Local = 2 };

// The national and local range lists folded into one map of the address space, for one lookup per packet: an
// address in the local list is local, otherwise one in the national list is national, every other address is
// international.
//
// Each /16 block of the space is marked as wholly of one class or as mixed, two bits a block in 16 KiB that stay
// in the processor's nearest cache. A mixed block has a 16-byte group of up to eight stretches of one class each,
// found by the block's rank among the mixed blocks, and read with the same instructions wherever the address lies
// in it. Blocks cut into more stretches than a group holds (rare: four or more ranges inside one /16) are searched
// in a list of their own.
class AddressClassIndex {
public:
    AddressClassIndex();
    // Both lists must be compacted.
    AddressClassIndex(const tranges& national, const tranges& local);

    AddressClass Classify(quint32 address) const
    {
        const unsigned state = StateOf(m_states, address);
        return state == kMixed ? ClassifyMixed(m_states, m_mixedBefore, m_groups, address)
                               : static_cast<AddressClass>(state);
    }

    // classes[i] = Classify(addresses[i]) for count addresses, faster: the addresses in whole blocks are answered
    // first, then those in mixed blocks, so that the processor does not guess at every address which it is.
    void Classify(const quint32* addresses, AddressClass* classes, std::size_t count) const;

private:
    static constexpr unsigned kMixed = 3;
    static constexpr unsigned kCrowded = 3; // the class of every stretch of a block searched in its own list
    static constexpr std::size_t kBlocks = std::size_t(1) << 16;
    static constexpr std::size_t kStretches = 8;
    static constexpr std::uint64_t kLowBits = 0x5555555555555555ull;

    // Where each stretch after the first starts in the block, less one, in ascending order, each moved down by
    // 0x8000 to compare as a signed number; unused places hold 0x7FFF, below which no offset lies. Two bits of
    // classes for each stretch, the first in the lowest bits.
    struct alignas(16) Group {
        std::int16_t startsAfter[kStretches - 1];
        std::uint16_t classes;
    };

    // The tables are passed in so that a caller that writes classes through a pointer can keep them in
    // registers: any byte written could otherwise be taken to change the object's members.
    static unsigned StateOf(const std::uint64_t* states, quint32 address)
    {
        const quint32 block = address >> 16;
        return unsigned(states[block >> 5] >> ((block & 31u) * 2)) & 3u;
    }

    AddressClass ClassifyMixed(const std::uint64_t* states, const std::uint32_t* mixedBefore, const Group* groups,
                               quint32 address) const
    {
        const quint32 block = address >> 16;
        const std::uint64_t word = states[block >> 5];
        const unsigned shift = (block & 31u) * 2;
        const std::uint64_t mixedBelow = word & (word >> 1) & kLowBits & ((std::uint64_t(1) << shift) - 1);
        const Group& group = groups[mixedBefore[block >> 5] + PopCount(mixedBelow)];
        const unsigned addressClass = ClassAt(group, address & 0xFFFFu);
        if (addressClass == kCrowded) [[unlikely]] {
            return Search(address, group);
        }
        return static_cast<AddressClass>(addressClass);
    }

    // Counted by hand: the builtin becomes a library call on processors that the build does not assume to have
    // the instruction.
    static unsigned PopCount(std::uint64_t x)
    {
        x = x - ((x >> 1) & kLowBits);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return unsigned((x * 0x0101010101010101ull) >> 56);
    }

    // The class of the stretch of the group that offset lies in: the one after the last stretch that starts at
    // or before it.
    static unsigned ClassAt(const Group& group, unsigned offset)
    {
        const auto at = std::int16_t(offset ^ 0x8000u);
#if defined(__SSE2__)
        const __m128i starts = _mm_load_si128(reinterpret_cast<const __m128i*>(&group));
        // Two bits for each stretch that starts at or before the offset, in the low places as the starts ascend:
        // the lowest clear bit is twice the number of those stretches.
        const unsigned started = unsigned(_mm_movemask_epi8(_mm_cmplt_epi16(starts, _mm_set1_epi16(at)))) & 0x3FFFu;
        return (unsigned(group.classes) >> unsigned(__builtin_ctz(started + 1))) & 3u;
#else
        unsigned stretch = 0;
        for (const std::int16_t start : group.startsAfter) {
            stretch += start < at ? 1u : 0u;
        }
        return (unsigned(group.classes) >> (2 * stretch)) & 3u;
#endif
    }

    // Adds the group of one mixed block from its class changes, in order, the first at offset 0.
    void AddGroup(std::vector<Group>& groups, const std::vector<std::uint32_t>& changes);
    AddressClass Search(quint32 address, const Group& crowded) const;

    // The states, the ranks and the groups share one block of memory that the system is asked to map with a
    // single large page: between packets, every system call of the capture thread empties the processor's cache
    // of address translations, and a lookup in memory mapped in small pages then often waits for one.
    std::shared_ptr<const void> m_memory;
    const std::uint64_t* m_states = nullptr;      // two bits per block, 32 blocks a word
    const std::uint32_t* m_mixedBefore = nullptr; // per word of states, the mixed blocks of the words before it
    const Group* m_groups = nullptr;              // per mixed block
    // Blocks with more stretches than a group holds: where the changes of each start (its group holds the
    // number), one more at the end; offset in the block << 8 | class from that offset on.
    std::vector<std::uint32_t> m_crowdedFrom;
    std::vector<std::uint32_t> m_crowdedChanges;
};

} // namespace tarnivelo::sources
