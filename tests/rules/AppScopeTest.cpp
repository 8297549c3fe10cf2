/*
 * Checks how a cgroup path is turned into the application it belongs to. AppScope::FromCgroup
 * reads the last component of the path, and a table pairs paths with the desktop id, launcher and
 * unit name expected from it; the smaller tests cover the empty result for the root,
 * applicationId() and UnescapeUnitName on its own. The table fixes an order of work: the unit name
 * is split at its written dashes before escapes are decoded, because a decoded dash would look
 * like a separator.
 */
#include "rules/AppScope.h"

#include <QString>

#include <gtest/gtest.h>

using tarnivelo::rules::AppLauncher;
using tarnivelo::rules::AppScope;
using tarnivelo::rules::UnescapeUnitName;

namespace {

const char* const kUser = "/user.slice/user-1000.slice/user@1000.service";

// Joins the two texts without adding a separator, so rest has to begin with a slash.
QString underUser(const char* rest)
{
    return QString::fromUtf8(kUser) + QString::fromUtf8(rest);
}

} // namespace

// The rows settle when the first part after app- is a launcher. gnome and flatpak are cut off even
// when the id after them has plain dashes, as in io.github.some-app. Another first part is a
// launcher when one part is left for the id: niri-foot gives niri and foot, while
// google-chrome-stable stays whole. A first part with dots, such as org.example.my, belongs to the
// id.
TEST(AppScope, NamesTheApplicationOrTheCgroup)
{
    // A doubled backslash here is a single one in the path. The row app-firefox\x2desr-9f8e7d6c
    // shows why splitting comes first: decoded too early it would read firefox-esr and have the
    // shape of niri-foot, with firefox taken for a launcher.
    const struct {
        const char* what;
        QString path;
        const char* desktopId; // "" for a cgroup that is no application's unit
        AppLauncher launcher;
        // Text beside the enum, because AppLauncher::Other does not say which launcher it was; the
        // niri row needs both. Empty whenever the launcher is None.
        const char* launcherName;
        // The last path component without its type suffix and with escapes decoded. It is filled
        // for each row, also where desktopId is empty, so a cgroup that is no application's still
        // has a name.
        const char* unitName;
    } cases[] = {
        {"GNOME Shell's scope of an application it launched",
         underUser("/app.slice/app-gnome-org.gnome.Terminal-4242.scope"), "org.gnome.Terminal.desktop",
         AppLauncher::Gnome, "gnome", "app-gnome-org.gnome.Terminal-4242"},
        {"GNOME with an id whose dashes are escaped", underUser("/app.slice/app-gnome-firefox\\x2desr-2345.scope"),
         "firefox-esr.desktop", AppLauncher::Gnome, "gnome", "app-gnome-firefox-esr-2345"},
        {"GNOME, an id with two escaped dashes",
         underUser("/app.slice/app-gnome-google\\x2dchrome\\x2dbeta-31337.scope"), "google-chrome-beta.desktop",
         AppLauncher::Gnome, "gnome", "app-gnome-google-chrome-beta-31337"},
        {"KDE Plasma's scope: no launcher, a random part without dashes",
         underUser("/app.slice/app-org.kde.konsole-5c1f3a9e8b7d4e21a0f6c2b9d8e7f1a3.scope"), "org.kde.konsole.desktop",
         AppLauncher::None, "", "app-org.kde.konsole-5c1f3a9e8b7d4e21a0f6c2b9d8e7f1a3"},
        {"KDE Plasma's service", underUser("/app.slice/app-org.kde.dolphin@0a2b4c6d8e0f4a1b8c3d5e7f9a1b3c5d.service"),
         "org.kde.dolphin.desktop", AppLauncher::None, "", "app-org.kde.dolphin@0a2b4c6d8e0f4a1b8c3d5e7f9a1b3c5d"},
        {"a KDE scope of an id with an escaped dash", underUser("/app.slice/app-firefox\\x2desr-9f8e7d6c.scope"),
         "firefox-esr.desktop", AppLauncher::None, "", "app-firefox-esr-9f8e7d6c"},
        {"a service with no random part", underUser("/app.slice/app-org.gnome.Calendar.service"),
         "org.gnome.Calendar.desktop", AppLauncher::None, "", "app-org.gnome.Calendar"},
        {"an autostarted entry", underUser("/app.slice/app-nextcloud@autostart.service"), "nextcloud.desktop",
         AppLauncher::None, "", "app-nextcloud@autostart"},
        {"Flatpak's scope", underUser("/app.slice/app-flatpak-org.mozilla.firefox-98765.scope"),
         "org.mozilla.firefox.desktop", AppLauncher::Flatpak, "flatpak", "app-flatpak-org.mozilla.firefox-98765"},
        {"Flatpak's scope with the app id's dashes left as they are",
         underUser("/app.slice/app-flatpak-io.github.some-app-4321.scope"), "io.github.some-app.desktop",
         AppLauncher::Flatpak, "flatpak", "app-flatpak-io.github.some-app-4321"},
        {"a compositor naming itself as launcher", underUser("/app.slice/app-niri-foot-777.scope"), "foot.desktop",
         AppLauncher::Other, "niri", "app-niri-foot-777"},
        {"a reverse-DNS id with a dash left unescaped is never cut for a launcher",
         underUser("/app.slice/app-org.example.my-tool-77.scope"), "org.example.my-tool.desktop", AppLauncher::None, "",
         "app-org.example.my-tool-77"},
        {"an unknown first part followed by more parts: all of it is the id",
         underUser("/app.slice/app-google-chrome-stable-1234.scope"), "google-chrome-stable.desktop", AppLauncher::None,
         "", "app-google-chrome-stable-1234"},
        {"a unit that already ends in .desktop keeps one suffix",
         underUser("/app.slice/app-gnome-org.gnome.Nautilus.desktop-555.scope"), "org.gnome.Nautilus.desktop",
         AppLauncher::Gnome, "gnome", "app-gnome-org.gnome.Nautilus.desktop-555"},
        {"a terminal's children are no application's",
         underUser("/app.slice/app-org.gnome.Terminal.slice/vte-spawn-0b8e2d6c-1f5a-4e37-9c2b-7a4d6e8f0a1c.scope"), "",
         AppLauncher::None, "", "vte-spawn-0b8e2d6c-1f5a-4e37-9c2b-7a4d6e8f0a1c"},
        {"the desktop's own service", underUser("/session.slice/org.gnome.Shell@wayland.service"), "",
         AppLauncher::None, "", "org.gnome.Shell@wayland"},
        {"a session service", underUser("/session.slice/pipewire.service"), "", AppLauncher::None, "", "pipewire"},
        {"the user's service manager", QStringLiteral("/user.slice/user-1000.slice/user@1000.service"), "",
         AppLauncher::None, "", "user@1000"},
        {"init.scope", QStringLiteral("/init.scope"), "", AppLauncher::None, "", "init"},
        {"a system service", QStringLiteral("/system.slice/NetworkManager.service"), "", AppLauncher::None, "",
         "NetworkManager"},
        {"a slice that is no application's", underUser("/app.slice"), "", AppLauncher::None, "", "app"},
        {"a slice with an escaped dash", QStringLiteral("/system.slice/system-systemd\\x2dfsck.slice"), "",
         AppLauncher::None, "", "system-systemd-fsck"},
        {"an app- slice is not an application unit", underUser("/app.slice/app-org.gnome.Terminal.slice"), "",
         AppLauncher::None, "", "app-org.gnome.Terminal"},
        {"a scope named app- with no random part", underUser("/app.slice/app-firefox.scope"), "", AppLauncher::None, "",
         "app-firefox"},
        {"a cgroup with no unit suffix", QStringLiteral("/machine/qemu-1"), "", AppLauncher::None, "", "qemu-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<AppScope> scope = AppScope::FromCgroup(c.path);
        // Has to be an ASSERT: the lines below dereference the optional. A row without a value
        // ends the whole test, whereas a wrong field lets the remaining rows run.
        ASSERT_TRUE(scope.has_value());
        // An empty and a null QString compare equal, so "" in the table matches either form.
        EXPECT_EQ(scope->desktopId, QString::fromUtf8(c.desktopId));
        EXPECT_EQ(scope->launcher, c.launcher);
        EXPECT_EQ(scope->launcherName, QString::fromUtf8(c.launcherName));
        EXPECT_EQ(scope->unitName, QString::fromUtf8(c.unitName));
    }
}

// No value at all is different from a scope with an empty desktopId: /init.scope has a last
// component to name, the root has none.
TEST(AppScope, TheRootNamesNothing)
{
    EXPECT_FALSE(AppScope::FromCgroup(u"/").has_value());
    EXPECT_FALSE(AppScope::FromCgroup(u"").has_value());
}

TEST(AppScope, TheApplicationIdIsTheDesktopIdWithoutItsSuffix)
{
    // The path goes through the full parse first, giving firefox-esr.desktop, and the suffix is
    // then dropped from that.
    EXPECT_EQ(AppScope::FromCgroup(u"/app.slice/app-gnome-firefox\\x2desr-2345.scope")->applicationId(),
              QStringLiteral("firefox-esr"));
}

// An escape is a byte and not a character: \xc3 and \xa9 become é only when the bytes are gathered
// before UTF-8 decoding. Exactly two hex digits are taken, so in \x2desr the e stays in the name
// although it is a hex digit too. Upper and lower case digits both work, and a malformed or
// cut-off escape stays as written.
TEST(AppScope, EscapesStandForUtf8Bytes)
{
    const struct {
        const char* written;
        const char* meant;
    } cases[] = {
        {"firefox\\x2desr", "firefox-esr"},     {"caf\\xc3\\xa9", "café"}, {"upper\\x2Dcase", "upper-case"},
        {"not\\xzzescaped", "not\\xzzescaped"}, {"cut\\x2", "cut\\x2"},    {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnescapeUnitName(QString::fromUtf8(c.written)), QString::fromUtf8(c.meant)) << c.written;
    }
}
