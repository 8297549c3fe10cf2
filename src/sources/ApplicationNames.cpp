/*
 * Finds the application for a cgroup id in two steps: the id is looked up as a path, then the path
 * is parsed for a desktop unit. Of ends in OfPath, so an id and its path are named by the same
 * rules.
 */
#include "sources/ApplicationNames.h"

#include "rules/AppScope.h"

namespace tarnivelo::sources {

ApplicationNames::ApplicationNames(CgroupDirectory cgroups, DesktopEntries entries)
    : m_cgroups(std::move(cgroups)), m_entries(std::move(entries))
{
}

std::optional<Application> ApplicationNames::Of(quint64 cgroupId, qint64 monotonicMs)
{
    const std::optional<QString> path = m_cgroups.PathOf(cgroupId, monotonicMs);
    if (!path) {
        return std::nullopt;
    }
    return OfPath(*path, monotonicMs);
}

std::optional<Application> ApplicationNames::OfPath(const QString& cgroupPath, qint64 monotonicMs)
{
    const std::optional<rules::AppScope> scope = rules::AppScope::FromCgroup(cgroupPath);
    if (!scope) {
        return std::nullopt;
    }
    if (scope->desktopId.isEmpty()) {
        return Application{scope->unitName, scope->unitName, {}};
    }
    if (const std::optional<DesktopEntry> entry = m_entries.Find(scope->desktopId, monotonicMs)) {
        return Application{scope->desktopId, entry->name, entry->icon};
    }
    // The desktop id stays the key without an entry, so usage keeps adding up under it once one is
    // installed.
    return Application{scope->desktopId, scope->applicationId(), {}};
}

} // namespace tarnivelo::sources
