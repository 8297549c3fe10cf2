#pragma once

#include "sources/AddressRanges.h"

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace tarnivelo::sources {

enum class AddressClass : std::uint8_t { International = 0, National = 1, Local = 2 };

// The national and local range lists folded into one map of the address space, for one lookup per packet: an
// address in the local list is local, otherwise one in the national list is national, every other address is
// international.
//
// Each /16 block of the space is marked as wholly of one class or as mixed, in 16 KiB. A mixed block keeps the
// class changes inside it as 16-bit offsets, and only those of its own block are searched. Everything a lookup
// may touch is kept small and dense, so that it stays cached while packets stream through.
class AddressClassIndex {
public:
    AddressClassIndex();
    // Both lists must be compacted.
    AddressClassIndex(const tranges& national, const tranges& local);

    AddressClass Classify(quint32 address) const
    {
        const quint32 block = address >> 16;
        const std::uint64_t word = m_states[block >> 5];
        const unsigned shift = (block & 31u) * 2;
        const unsigned state = unsigned(word >> shift) & 3u;
        if (state != kMixed) {
            return static_cast<AddressClass>(state);
        }
        return Search(address, word, shift);
    }

private:
    static constexpr unsigned kMixed = 3;
    static constexpr std::size_t kBlocks = std::size_t(1) << 16;

    AddressClass Search(quint32 address, std::uint64_t word, unsigned shift) const;

    std::vector<std::uint64_t> m_states;      // two bits per block, 32 blocks a word
    std::vector<std::uint32_t> m_mixedBefore; // per word, the mixed blocks of the words before it
    std::vector<std::uint32_t> m_changesFrom; // per mixed block, where its changes start; one more at the end
    std::vector<std::uint32_t> m_changes;     // offset in the block << 8 | class from that offset on
};

} // namespace tarnivelo::sources
