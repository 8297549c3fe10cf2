#pragma once

#include <QString>

namespace tarnivelo::sources {

// The link the provider bills for the Internet: where packets to the Internet leave, with VPN tunnels looked
// through to the link that carries them.
struct InternetLink {
    int index = 0; // the kernel's interface index: the link's identity while it exists, whatever it is renamed
    QString name;  // the interface's name now
    QString kind;  // the driver's link kind; empty for hardware
    bool operator==(const InternetLink&) const = default;
};

} // namespace tarnivelo::sources
