#pragma once

#include <QString>

#include <optional>

namespace tarnivelo::rules {

// The command an "AutoExec" entry runs at the start of a connection, or nothing. The prefixes: "hh?" runs only
// while traffic is not counted, "nohh?" only while it is, "once?" only on the first connection of the process,
// "no?" never; any other entry runs the text after its first "?", the whole entry when it holds none.
std::optional<QString> StartCommand(const QString& entry, bool trafficCounted, bool oncedone);

} // namespace tarnivelo::rules
