#pragma once

#include <QString>

namespace tarnivelo::store {

// Which networks a reading of the history takes: all of them summed (what the history showed before it knew
// networks), one of them, or each apart, a row per network.
struct NetworkScope {
    enum class Kind { All, One, Each };
    Kind kind = Kind::All;
    QString network; // for One; "" is the usage written before networks were recorded

    static NetworkScope One(const QString& network) { return {Kind::One, network}; }
    static NetworkScope Each() { return {Kind::Each, {}}; }
};

} // namespace tarnivelo::store
