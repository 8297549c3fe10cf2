#include "store/SystemClock.h"

#include "store/MonitorClock.h"

namespace tarnivelo::store {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monitorMs() const
{
    return MonitorClock();
}

} // namespace tarnivelo::store
