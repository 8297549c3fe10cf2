#include "rules/HintText.h"

#include "rules/Placeholders.h"

namespace tarnivelo::rules {

QString HintText(const TickSnapshot& tick)
{
    QString hint = ExpandPlaceholders(tick.settings.top.hintfmt, tick.conn, tick.totals, tick.version);
    hint.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    if (!tick.conn.connected && !tick.uncountedLink.isEmpty()) {
        // Otherwise an idle meter on a link that plainly works looks broken.
        hint += QStringLiteral("\nA ligação \"%1\" não tem tráfego limitado e não é contada.").arg(tick.uncountedLink);
    }
    return hint;
}

} // namespace tarnivelo::rules
