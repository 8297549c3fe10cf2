/*
 * Builds one semicolon-separated line from a connection and the month's totals, adding the
 * connection's own figures to the month's only while it is open.
 */
#include "app/DataLine.h"

#include "rules/Calendar.h"
#include "rules/Formatting.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::app {

namespace {

qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which limit to
    // stop at: the largest qint64 plus 1 stays the largest.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

} // namespace

QString BuildDataLine(const rules::CurrentConnection& conn, const rules::MonthTotals& totals)
{
    const bool open = conn.connected;
    // Summed in 64 bits so that the cap below sees the true total: 4294967290 + 10 seconds is
    // formatted as 4294967295 instead of wrapping to 4.
    const quint64 monthSeconds = quint64(totals.totdur) + (open ? conn.sduracao : 0u);
    const double monthCost = totals.totcusto + totals.custotraf + (open ? conn.custol : 0.0);
    const qint64 monthDownload = plus(totals.tot.download, open ? conn.counted.download : 0);
    const qint64 monthUpload = plus(totals.tot.upload, open ? conn.counted.upload : 0);

    // The values carry no names, so their order is what identifies them.
    const QStringList fields{
        conn.inicio.formatDate(),
        conn.inicio.formatTime(),
        rules::FormatDuration(conn.sduracao),
        rules::FormatMoneyPlain(conn.custol),
        QString::number(conn.counted.download),
        QString::number(conn.counted.upload),
        QString::number(conn.vdown),
        QString::number(conn.vup),
        rules::FormatDuration(
            static_cast<quint32>(std::min<quint64>(monthSeconds, std::numeric_limits<quint32>::max()))),
        rules::FormatMoneyPlain(monthCost),
        QString::number(monthDownload),
        QString::number(monthUpload),
        rules::PeriodName(conn.econ),
        conn.nomlig,
        open ? QStringLiteral("1") : QStringLiteral("0"),
    };
    return fields.join(QLatin1Char(';'));
}

} // namespace tarnivelo::app
