#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarnivelo::rules {

// Who started an application unit, from the unit's name.
enum class AppLauncher {
    None,    // the unit names no launcher: KDE Plasma's own (`app-<id>-<random>.scope`, `app-<id>@<random>.service`)
    Gnome,   // `app-gnome-<id>-<pid>.scope`
    Kde,     // `app-kde-...`, should Plasma ever name itself
    Flatpak, // `app-flatpak-<app id>-<pid>.scope`
    Other,   // another launcher named in the unit (a compositor, a launcher tool)
};

// What names the application running in a cgroup, read from the cgroup's path (the "0::" line of
// /proc/PID/cgroup). Desktops start each application in a unit of its own whose name carries the application's
// desktop id, as systemd's naming for desktop applications has it:
//   app[-<launcher>]-<application id>[@<random>].service
//   app[-<launcher>]-<application id>-<random>.scope
// The id is the desktop entry's file name without ".desktop", with its dashes (and any other character a unit
// name cannot hold) written as \xNN, so that the unit's own dashes only separate the parts. Only the last
// component counts: processes in any other cgroup (a terminal's children in vte-spawn-*.scope, the session's
// services, a slice) belong to no application and are named by that cgroup.
//
// Launchers that leave dashes unescaped make the parts ambiguous. Between "app-" and the random part (for a
// scope) or the "@" (for a service):
//  - one part is the application id;
//  - a first part that is a known launcher (gnome, kde, flatpak) is the launcher, the rest, dashes and all, the id;
//  - two parts are a launcher and an id, as the naming has it, unless the first part holds a dot: a reverse-DNS
//    id is never a launcher, so both parts are the id with a dash left unescaped;
//  - more parts with an unknown first part are taken whole as the id: a launcher that does not escape its id's
//    dashes cannot be told from the id, and a wrong launcher would cut the id short.
struct AppScope {
    // The application's desktop id ("org.gnome.Terminal.desktop"), empty when the cgroup is no application's unit.
    QString desktopId;
    AppLauncher launcher = AppLauncher::None;
    QString launcherName; // as the unit writes it ("gnome", "flatpak", ""), for launchers this code does not know
    // The last component without its ".scope", ".service" or ".slice", escapes undone: what the cgroup is called
    // when it is no application's ("init", "vte-spawn-...", "org.gnome.Shell@wayland").
    QString unitName;

    // Nothing for the root cgroup (or an empty path).
    static std::optional<AppScope> FromCgroup(QStringView path);

    // The application id: the desktop id without ".desktop".
    QString applicationId() const;
};

// A unit name's \xNN escapes undone, the bytes read as UTF-8; anything else is kept as written.
QString UnescapeUnitName(QStringView name);

} // namespace tarnivelo::rules
