#pragma once

#include <QByteArray>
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
    QString kind{};            // the driver's link kind ("veth", "tun", "wireguard", "bridge"); empty for hardware
    int master = 0;            // the bridge or bond the interface is a port of, 0 for none
    QByteArray tunnelRemote{}; // a tunnel's far end as it names it (4 or 16 bytes), empty when it names none
};

// The link can carry traffic: it is up and has its carrier (operationally up, or unknown for links that report
// no state).
inline bool CarriesTraffic(const InterfaceRow& row)
{
    constexpr quint32 up = 0x1;       // IFF_UP
    constexpr quint32 running = 0x40; // IFF_RUNNING
    return (row.flags & up) && (row.flags & running);
}

// In interface-index order.
using InterfaceRows = std::vector<InterfaceRow>;

} // namespace tarnivelo::sources
