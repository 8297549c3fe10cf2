#pragma once

#include "rules/Aviso.h"
#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"
#include "rules/Settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarnivelo::rules {

// What the warnings' rules find at one moment.
struct AvisosDue {
    QList<Aviso> avisos; // to give now, in this order
    // The ids to add to the month's list: those of `avisos`, and the lower thresholds passed over with them.
    QStringList ids;

    bool operator==(const AvisosDue&) const = default;
};

// The warnings due at `now`: each threshold of each included amount that is set, the month-end estimate passing
// an included amount, and the month's cost passing the budget. The month is `totals` with the open connection
// taken in; totals.custotraf must be this moment's. A warning whose id is in totals.avisados is not due again.
// Nothing is due when the warnings are switched off or their thresholds do not read.
AvisosDue DueAvisos(const Settings& settings, const MonthTotals& totals, const CurrentConnection& conn,
                    const QDateTime& now);

// The ids of the month's list ("nac80,estint"), and the list made from ids.
QStringList AvisadosIds(const QString& avisados);
QString AvisadosText(const QStringList& ids);

} // namespace tarnivelo::rules
