#pragma once

#include "rules/Moment.h"
#include "rules/TrafficCounters.h"

#include <QString>

namespace tarnivelo::rules {

// The connection in progress, or the last one after it ended.
struct CurrentConnection {
    bool connected = false;
    Moment inicio;        // start, local time
    quint32 sinicio = 0;  // start as a whole second of the monitor clock
    quint32 sduracao = 0; // duration, seconds
    quint16 backdate = 0;
    quint32 secoini = 0; // sduracao at which the current economic stretch began; 0 = not set
    quint32 secodur = 0; // economic seconds of the stretches already closed
    bool econ = false;
    bool econant = false;
    double custol = 0.0;     // time-tariff cost
    QString nomlig;          // connection name
    QString ippub;           // public address, or empty
    TrafficCounters counted; // download ... upint (exception periods left out)
    TrafficCounters c;       // cdownload ... cupint (all traffic)
    TrafficCounters last;    // idownload ... iupint: the source's readings at the previous tick
    TrafficCounters delta;   // this tick's differences
    quint32 vdown = 0;       // bytes per second
    quint32 vup = 0;
    struct SpeedBase {
        qint64 cdownload = 0;
        qint64 cupload = 0;
        qint64 tickMs = 0; // monitor clock at the last speed measurement
    } speedbase;
    bool startdone = false;
};

} // namespace tarnivelo::rules
