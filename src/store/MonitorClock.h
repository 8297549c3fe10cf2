#pragma once

#include <QtGlobal>

namespace tarnivelo::store {

// Milliseconds of CLOCK_BOOTTIME: shared by every process, never decreasing, counting through suspend.
qint64 MonitorClock();

} // namespace tarnivelo::store
