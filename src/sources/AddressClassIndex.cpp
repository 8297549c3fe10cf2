#include "sources/AddressClassIndex.h"

namespace tarnivelo::sources {

AddressClassIndex::AddressClassIndex() : AddressClassIndex(tranges{}, tranges{}) {}

AddressClassIndex::AddressClassIndex(const tranges& national, const tranges& local)
    : m_states(kBlocks / 4, 0), m_first(kBlocks + 1)
{
    // The national ranges less every local address, as the local list wins.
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
    m_segments.reserve(nationalOnly.size() + local.size());
    std::size_t n = 0;
    for (const trange& l : local) {
        while (n < nationalOnly.size() && nationalOnly[n].lower < l.lower) {
            m_segments.push_back(nationalOnly[n++]);
        }
        m_segments.push_back({l.lower, l.upper, AddressClass::Local});
    }
    m_segments.insert(m_segments.end(), nationalOnly.begin() + std::ptrdiff_t(n), nationalOnly.end());

    const std::size_t count = m_segments.size();
    std::size_t next = 0;
    for (std::size_t block = 0; block < kBlocks; ++block) {
        const quint32 low = quint32(block << 16);
        const quint32 high = low | 0xFFFFu;
        while (next < count && m_segments[next].upper < low) {
            ++next;
        }
        m_first[block] = std::uint32_t(next);
        unsigned state = unsigned(AddressClass::International);
        if (next < count && m_segments[next].lower <= high) {
            const Segment& s = m_segments[next];
            state = s.lower <= low && s.upper >= high ? unsigned(s.addressClass) : kMixed;
        }
        m_states[block >> 2] |= std::uint8_t(state << ((block & 3) * 2));
    }
    m_first[kBlocks] = std::uint32_t(count);
}

AddressClass AddressClassIndex::Search(quint32 address) const
{
    const quint32 block = address >> 16;
    // The segment that holds the address, if any, is the first one ending at or after it; it lies between the
    // first segment reaching this block and the first reaching the next one (the end when there is none).
    const Segment* base = m_segments.data() + m_first[block];
    std::size_t n = m_first[block + 1] - m_first[block] + 1;
    while (n > 1) {
        const std::size_t half = n / 2;
        base = base[half - 1].upper < address ? base + half : base;
        n -= half;
    }
    if (base != m_segments.data() + m_segments.size() && base->lower <= address) {
        return base->addressClass;
    }
    return AddressClass::International;
}

} // namespace tarnivelo::sources
