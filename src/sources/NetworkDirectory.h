#pragma once

#include <QString>

#include <optional>

namespace tarnivelo::sources {

// What the desktop's network manager says of the network active on one interface.
struct NetworkView {
    QString name;         // the active connection's name: a Wi-Fi network, "Ligação com fios 1", a phone
    bool metered = false; // the provider bills it by the byte, or the user said so (yes or guess-yes)
    bool operator==(const NetworkView&) const = default;
};

// Where network names and metered flags come from: NetworkManager on the system bus in the program, a table in
// tests. Answers come from what was last learnt, so asking never waits on anyone.
class NetworkDirectory {
public:
    virtual ~NetworkDirectory() = default;
    // A network manager runs and has answered.
    virtual bool Present() const = 0;
    // The network active on the interface of that name; none when the manager does not manage the interface or
    // has no active connection on it.
    virtual std::optional<NetworkView> Network(const QString& interfaceName) const = 0;
};

} // namespace tarnivelo::sources
