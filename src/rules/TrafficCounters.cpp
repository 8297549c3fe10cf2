#include "rules/TrafficCounters.h"

namespace tarnivelo::rules {

qint64& TrafficCounters::operator[](int i)
{
    switch (i) {
    case 0: return download;
    case 1: return upload;
    case 2: return downnac;
    case 3: return upnac;
    case 4: return downint;
    default: return upint;
    }
}

qint64 TrafficCounters::operator[](int i) const
{
    return const_cast<TrafficCounters&>(*this)[i];
}

TrafficCounters& TrafficCounters::operator+=(const TrafficCounters& other)
{
    for (int i = 0; i < Count; ++i) {
        // Wrapping rather than overflowing keeps a corrupt stored total from becoming undefined behaviour.
        (*this)[i] = static_cast<qint64>(static_cast<quint64>((*this)[i]) + static_cast<quint64>(other[i]));
    }
    return *this;
}

} // namespace tarnivelo::rules
