/*
 * Decides whether a start entry runs now, from its optional condition prefix, and returns the
 * command without that prefix.
 */
#include "rules/StartActions.h"

namespace tarnivelo::rules {

std::optional<QString> StartCommand(const QString& entry, bool trafficCounted, bool oncedone)
{
    if (entry.isEmpty()) {
        return std::nullopt;
    }
    bool runs = true;
    if (entry.startsWith(QLatin1String("hh?"))) {
        runs = !trafficCounted;
    } else if (entry.startsWith(QLatin1String("nohh?"))) {
        runs = trafficCounted;
    } else if (entry.startsWith(QLatin1String("once?"))) {
        runs = !oncedone;
    } else if (entry.startsWith(QLatin1String("no?"))) {
        runs = false;
    }
    if (!runs) {
        return std::nullopt;
    }
    // Cuts after the first '?', so "hh?prog" gives "prog"; an entry without one is the command
    // whole, and runs unconditionally.
    const qsizetype mark = entry.indexOf(QLatin1Char('?'));
    const QString command = mark < 0 ? entry : entry.mid(mark + 1);
    if (command.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return command;
}

} // namespace tarnivelo::rules
