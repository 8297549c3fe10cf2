#include "rules/Calendar.h"

namespace tarnivelo::rules {

QString PeriodName(bool econ)
{
    return econ ? QStringLiteral("Económico") : QStringLiteral("Normal");
}

quint16 MonthIndex(const QDate& date)
{
    return static_cast<quint16>(date.year() * 12 + date.month());
}

} // namespace tarnivelo::rules
