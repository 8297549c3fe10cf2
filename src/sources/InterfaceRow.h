#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace tarnivelo::sources {

// One network interface as the kernel lists it. The name doubles as the interface's description: it is what
// the user picks in the options and what the adapter setting holds.
struct InterfaceRow {
    int index = 0;     // the kernel's interface index
    QString name;      // "eth0", "wlp2s0", "ppp0"
    quint16 type = 0;  // link type, ARPHRD_*
    quint32 flags = 0; // IFF_UP, IFF_RUNNING, ...
    bool hasIPv4Address = false;
    quint64 rxBytes = 0; // the kernel's 64-bit counters, which keep running for the life of the interface
    quint64 txBytes = 0;
};

// In interface-index order.
using InterfaceRows = std::vector<InterfaceRow>;

} // namespace tarnivelo::sources
