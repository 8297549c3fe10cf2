#include "store/MonitorClock.h"

#include <time.h>

namespace tarnivelo::store {

qint64 MonitorClock()
{
    // A 64-bit count of the boot clock needs none of the wrap handling a 32-bit tick count would.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + static_cast<qint64>(ts.tv_nsec) / 1000000;
}

} // namespace tarnivelo::store
