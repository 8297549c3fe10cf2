#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace tarnivelo::sources {

class Pcap;

struct tadapter {
    QString name;        // the device name as the capture library gives it, trimmed
    QString description; // the library's description, trimmed; the name when there is none
    bool operator==(const tadapter&) const = default;
};

using tadapters = std::vector<tadapter>;

// Whether the capture library's device is one of the pseudo-devices that are no network adapter ("any", the
// netfilter queues, D-Bus, USB and Bluetooth monitors).
bool IsPseudoDevice(const QString& name);

// Rebuilds list from the library's device list, in the library's order and without the pseudo-devices; empty
// when the library is not loaded or gives no list.
void ListAdapters(tadapters& list);
void ListAdapters(tadapters& list, const Pcap& library);

// The description of the first entry named exactly name, or empty.
QString AdapterDescription(const QString& name, const tadapters& list);

} // namespace tarnivelo::sources
