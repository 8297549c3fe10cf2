#pragma once

#include <QString>

namespace tarnivelo::store {

// How an application is shown: its desktop entry's name and icon, or its cgroup's own name and no icon.
struct ApplicationLabel {
    QString name;
    QString icon; // an icon name of the theme, or a file's path; empty for none
    bool operator==(const ApplicationLabel&) const = default;
};

} // namespace tarnivelo::store
