#pragma once

#include "rules/TrafficCounters.h"
#include "store/ApplicationLabel.h"

#include <QString>

namespace tarnivelo::store {

// An application's bytes over a period, as the history keeps them; or, marked `rest`, the bytes of the link that no
// application is known to have used.
struct ApplicationUsage {
    QString application; // its key: a desktop id, or a cgroup's name; empty for the rest
    ApplicationLabel label;
    rules::TrafficCounters counted; // download and upload only: exception periods left out
    rules::TrafficCounters all;     // download and upload only: every byte
    bool rest = false;
};

// How the user sees it: the entry's name, else its key; "Outro tráfego" for the rest.
inline QString ApplicationName(const ApplicationUsage& usage)
{
    if (usage.rest) {
        return QStringLiteral("Outro tráfego");
    }
    return usage.label.name.isEmpty() ? usage.application : usage.label.name;
}

} // namespace tarnivelo::store
