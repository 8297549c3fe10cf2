#pragma once

#include "rules/CurrentConnection.h"
#include "rules/MonthTotals.h"
#include "rules/Settings.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace tarnivelo::rules {

// What one tick of the monitor leaves behind, by value. Windows and services read this and never the monitor's
// live state, so a snapshot stays true to its second however long it is kept.
struct TickSnapshot {
    CurrentConnection conn; // the open connection, or the last one (connected false) after it ended
    MonthTotals totals;     // the month's finished connections; custotraf of this tick includes the open one
    Settings settings;      // the settings in force at this tick
    QDateTime now;          // the tick's local time
    QString periodName;     // "Económico" or "Normal"
    QString feriado;        // the holiday's name, or empty
    QString version;        // the program's full version
    bool sourceUp = false;  // this second was counted and the connection is fully up
    QString uncountedLink;  // a link that could carry traffic but is not counted, not being metered; or empty
};

// One speed measurement: every tempactmv seconds of a counted connection, and a zero one when it ends.
struct SpeedSample {
    quint32 vdown = 0; // bytes per second
    quint32 vup = 0;
    quint32 maxvdown = 0; // full scale of the meters and graphs, bytes per second
    quint32 maxvup = 0;
    bool connected = false;
    bool operator==(const SpeedSample&) const = default;
};

} // namespace tarnivelo::rules

Q_DECLARE_METATYPE(tarnivelo::rules::TickSnapshot)
Q_DECLARE_METATYPE(tarnivelo::rules::SpeedSample)
