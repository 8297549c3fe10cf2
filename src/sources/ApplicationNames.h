#pragma once

#include "sources/Application.h"
#include "sources/CgroupDirectory.h"
#include "sources/DesktopEntries.h"

#include <QString>

#include <optional>

namespace tarnivelo::sources {

// The application behind a cgroup id (a socket's INET_DIAG_CGROUP_ID): the desktop's unit for it names its
// desktop id, whose entry gives the name and icon; a cgroup that is no application's unit (a terminal's children,
// the desktop's own services) stands for itself under its own name.
class ApplicationNames {
public:
    explicit ApplicationNames(CgroupDirectory cgroups = CgroupDirectory(), DesktopEntries entries = DesktopEntries());

    // Nothing for a cgroup not found, and for the root cgroup, where nothing of the desktop's runs.
    std::optional<Application> Of(quint64 cgroupId, qint64 monotonicMs);
    // The same for a cgroup's path, as /proc/PID/cgroup shows it.
    std::optional<Application> OfPath(const QString& cgroupPath, qint64 monotonicMs);

private:
    CgroupDirectory m_cgroups;
    DesktopEntries m_entries;
};

} // namespace tarnivelo::sources
