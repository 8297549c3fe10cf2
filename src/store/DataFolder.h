#pragma once

#include <QString>

namespace tarnivelo::store {

// Where the settings file and the log live: $TARNIVELO_HOME; else the program's own folder when it already
// holds "tarnivelo.ini" (a portable install); else $XDG_CONFIG_HOME/tarnivelo (~/.config/tarnivelo), created
// when missing. The result ends without a separator.
QString ResolveDataFolder(const QString& programFolder);

} // namespace tarnivelo::store
