#pragma once

#include "sources/AddressRanges.h"

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace tarnivelo::sources {

enum class AddressClass : std::uint8_t { International = 0, National = 1, Local = 2 };

// The national and local range lists folded into one map of the address space, for one lookup per packet: an
// address in the local list is local, otherwise one in the national list is national, every other address is
// international. Each /16 block of the space is marked as wholly of one class or mixed; only an address in a
// mixed block is searched for, and only among the ranges that meet its block. The marks take 16 KiB, so they
// stay in the nearest caches while packets stream through.
class AddressClassIndex {
public:
    AddressClassIndex();
    // Both lists must be compacted.
    AddressClassIndex(const tranges& national, const tranges& local);

    AddressClass Classify(quint32 address) const
    {
        const quint32 block = address >> 16;
        const unsigned state = (m_states[block >> 2] >> ((block & 3) * 2)) & 3u;
        if (state != kMixed) {
            return static_cast<AddressClass>(state);
        }
        return Search(address);
    }

private:
    static constexpr unsigned kMixed = 3;
    static constexpr std::size_t kBlocks = std::size_t(1) << 16;

    struct Segment {
        quint32 lower;
        quint32 upper;
        AddressClass addressClass;
    };

    AddressClass Search(quint32 address) const;

    std::vector<Segment> m_segments;    // national and local, ordered and disjoint; the gaps are international
    std::vector<std::uint8_t> m_states; // two bits per block
    std::vector<std::uint32_t> m_first; // per block, the first segment ending in it or later; one more at the end
};

} // namespace tarnivelo::sources
