#pragma once

#include <QString>

namespace tarnivelo::sources {

// An application as the usage by application shows it.
struct Application {
    // What its usage is kept under in the history, the same each time it runs: its desktop id
    // ("org.gnome.Terminal.desktop"), or the name of the cgroup it ran in when it had none.
    QString key;
    QString name; // to show: its desktop entry's name, else its application id, else its cgroup's name
    QString icon; // its desktop entry's icon as written, empty when there is none

    bool operator==(const Application&) const = default;
};

} // namespace tarnivelo::sources
