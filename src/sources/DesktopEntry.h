#pragma once

#include <QString>

namespace tarnivelo::sources {

// What an application's desktop entry says to show for it.
struct DesktopEntry {
    QString name; // localised for European Portuguese where the entry says it
    QString icon; // as the entry writes it: an icon theme's name or a file's path

    bool operator==(const DesktopEntry&) const = default;
};

} // namespace tarnivelo::sources
