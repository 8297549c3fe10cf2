#pragma once

#include "rules/MonitorSnapshot.h"

#include <QString>

namespace tarnivelo::rules {

// The tray's hint of a tick: the user's format expanded ("\n" in it starting a new line), and, while no
// connection is open because the link is not metered and only metered links are counted, a line that says so.
QString HintText(const TickSnapshot& tick);

} // namespace tarnivelo::rules
