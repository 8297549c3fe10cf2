#pragma once

#include "net/Sntp.h"

#include <QString>

#include <functional>

namespace tarnivelo::net {

struct SntpResult {
    bool ok = false;
    qint64 offsetNs = 0; // what to add to the local clock
    QString error;       // why not; empty when ok
};

// One SNTP request over UDP to the server (host name or address) and port, and the wait for its answer, at
// most `timeoutMs` from the moment it was sent. Replies that do not answer this request are ignored.
SntpResult QuerySntp(const QString& server, int port, int timeoutMs);

// Sets the computer's clock to a Unix time in nanoseconds; true when it was set.
using ClockSetter = std::function<bool(qint64 unixNs)>;

// The computer's clock set with clock_settime when the process may (CAP_SYS_TIME), else through
// systemd-timedated on the system bus, which asks the user through polkit.
bool SetSystemClock(qint64 unixNs);

// The local clock now, in nanoseconds since the Unix epoch.
qint64 RealtimeNs();

} // namespace tarnivelo::net
