#pragma once

#include <QString>

namespace tarnivelo::sources {

// A router that answered a search of the local network: where its description is, which is what the settings
// keep, and the name it gives itself, which is what the user knows it by.
struct RouterFound {
    QString url;
    QString name;

    bool operator==(const RouterFound&) const = default;
};

} // namespace tarnivelo::sources
