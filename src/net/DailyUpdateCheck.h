#pragma once

#include "rules/MonitorSnapshot.h"

#include <functional>

namespace tarnivelo::store {
class SettingsFile;
}

namespace tarnivelo::net {

class UpdateService;

// The automatic check for a new version: at most once a day, while a connection is fully up and verifactauto is
// on. The moment of the last automatic check (uactcheck) is written to the settings file and flushed before the
// check starts, so a check that fails, or crashes the program, is not tried again before a day has passed.
class DailyUpdateCheck {
public:
    // `loadedLast` gives the uactcheck the settings load found (days since 30-12-1899; 0 = never); it is asked
    // once, at the first tick, as the settings are loaded after the wiring is made.
    DailyUpdateCheck(store::SettingsFile& file, UpdateService& updates, std::function<double()> loadedLast);

    // Every tick of the monitor.
    void onTick(const rules::TickSnapshot& snapshot);

    // Whether a check is due at `nowDays` after the last one at `lastDays`: a whole day apart, either way.
    static bool Due(bool verifactauto, bool sourceUp, double nowDays, double lastDays);

private:
    store::SettingsFile& m_file;
    UpdateService& m_updates;
    std::function<double()> m_loadedLast;
    double m_last = 0.0;
    bool m_known = false;
};

} // namespace tarnivelo::net
