#include "net/DailyUpdateCheck.h"

#include "net/UpdateService.h"
#include "rules/Moment.h"
#include "store/SettingsFile.h"

#include <cmath>

namespace tarnivelo::net {

DailyUpdateCheck::DailyUpdateCheck(store::SettingsFile& file, UpdateService& updates,
                                   std::function<double()> loadedLast)
    : m_file(file), m_updates(updates), m_loadedLast(std::move(loadedLast))
{
}

bool DailyUpdateCheck::Due(bool verifactauto, bool sourceUp, double nowDays, double lastDays)
{
    // Either way: a clock set back by a day or more also brings the next check.
    return verifactauto && sourceUp && std::fabs(nowDays - lastDays) >= 1.0;
}

void DailyUpdateCheck::onTick(const rules::TickSnapshot& snapshot)
{
    // A build without an update address has nothing to check.
    if (!m_updates.automaticChecks()) {
        return;
    }
    if (!m_known) {
        m_last = m_loadedLast ? m_loadedLast() : 0.0;
        m_known = true;
    }
    const double now = rules::Moment::fromDateTime(snapshot.now).days();
    if (!Due(snapshot.settings.top.verifactauto, snapshot.sourceUp, now, m_last)) {
        return;
    }
    m_last = now;
    // A refused write keeps the date in memory; it goes out with the next write that works, and this run
    // checks at most once a day all the same.
    (void)m_file.WriteUpdateCheck(now);
    m_updates.StartUpdateCheck(false);
}

} // namespace tarnivelo::net
