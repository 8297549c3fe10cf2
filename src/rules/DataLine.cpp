/*
 * Flattens a connection and its month's figures into one line of text, in which a field is known
 * only by its position.
 */
#include "rules/DataLine.h"

#include "rules/Calendar.h"
#include "rules/Formatting.h"
#include "rules/MonthSoFar.h"

namespace tarnivelo::rules {

QString BuildDataLine(const CurrentConnection& conn, const MonthTotals& totals)
{
    const MonthSoFar month = MonthSoFarOf(totals, conn);

    // The order is the format: a field inserted midway shifts those after it. Money goes through
    // the ungrouped formatter, so a custol of 1234.5 is written "1234.50".
    const QStringList fields{
        conn.inicio.formatDate(),
        conn.inicio.formatTime(),
        FormatDuration(conn.sduracao),
        FormatMoneyPlain(conn.custol),
        QString::number(conn.counted.download),
        QString::number(conn.counted.upload),
        QString::number(conn.vdown),
        QString::number(conn.vup),
        FormatDuration(month.totdur),
        FormatMoneyPlain(month.cost()),
        QString::number(month.tot.download),
        QString::number(month.tot.upload),
        PeriodName(conn.econ),
        conn.nomlig,
        conn.connected ? QStringLiteral("1") : QStringLiteral("0"),
    };
    return fields.join(QLatin1Char(';'));
}

} // namespace tarnivelo::rules
