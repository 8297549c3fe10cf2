#pragma once

#include "rules/TrafficCounters.h"

#include <QString>

namespace tarnivelo::sources {

// What the monitor's source questions need of capture mode. The capture thread's side implements it; the
// counter sources and their tests only see this.
class CaptureFeed {
public:
    virtual ~CaptureFeed() = default;
    // The adapter setting is not empty, the capture thread runs, its capture is open and the adapter has an IPv4
    // address or a global IPv6 address.
    virtual bool CaptureConnected() const = 0;
    // downnac, upnac, downint, upint as the thread counted them, each read whole; download = downnac + downint
    // and upload = upnac + upint.
    virtual rules::TrafficCounters ReadCounters() const = 0;
    // The description of the captured adapter in the adapter list, or empty.
    virtual QString AdapterDescription() const = 0;
};

} // namespace tarnivelo::sources
