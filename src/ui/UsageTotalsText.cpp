/*
 * Joins named amounts into one line: traffic first, the cost last, with commas between them and
 * "Total: " in front.
 */
#include "ui/UsageTotalsText.h"

#include "rules/Formatting.h"
#include "store/HistoryRow.h"

#include <QStringList>

namespace tarnivelo::ui {

QString UsageTotalsText(const rules::UsageAmount& totals, bool bothKinds, const QString& costName)
{
    QStringList parts;
    const auto bytes = [&parts](const QString& name, qint64 value) {
        parts << name + QLatin1Char(' ') + rules::FormatBytes(value);
    };
    if (bothKinds) {
        // `true` names the counted amounts and `false` all traffic, so each flag must match the
        // struct its value is read from.
        bytes(store::KindName(QStringLiteral("download"), true), totals.counted.download);
        bytes(store::KindName(QStringLiteral("upload"), true), totals.counted.upload);
        bytes(store::KindName(QStringLiteral("download"), false), totals.all.download);
        bytes(store::KindName(QStringLiteral("upload"), false), totals.all.upload);
    } else {
        bytes(QStringLiteral("download"), totals.all.download);
        bytes(QStringLiteral("upload"), totals.all.upload);
    }
    // One arg() call fills the three places together, so a "%2" inside costName stays plain text.
    parts << QStringLiteral("%1 %2 %3").arg(costName.toLower(), rules::FormatMoney(totals.cost), rules::kEuro);
    return QStringLiteral("Total: ") + parts.join(QStringLiteral(", "));
}

} // namespace tarnivelo::ui
