/*
 * Makes real cgroups and one desktop entry, then checks which application each cgroup id is turned
 * into: a key, a display name and an icon. The directories are filled first, since the lookup is
 * built on them, and it is then asked about the ids that making the cgroups gave back. The root's
 * id and an unknown id have to give no application.
 */
#include "TestCgroups.h"

#include "sources/ApplicationNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using tarnivelo::sources::Application;
using tarnivelo::sources::ApplicationNames;
using tarnivelo::sources::CgroupDirectory;
using tarnivelo::sources::DesktopEntries;
using tarnivelo::testsupport::TestCgroups;

TEST(ApplicationNames, NamedFromTheirCgroupsAndDesktopEntries)
{
    TestCgroups cgroups;
    if (!cgroups.unavailable().isEmpty()) {
        GTEST_SKIP() << cgroups.unavailable().toStdString();
    }
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/applications")));
    QFile desktop(data.path() + QStringLiteral("/applications/org.example.Editor.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    // The pt_PT name is the one expected below, so a lookup that took the plain Name would fail.
    desktop.write("[Desktop Entry]\nType=Application\nName=Text Editor\nName[pt_PT]=Editor de Texto\n"
                  "Icon=org.example.Editor\nExec=editor %U\n");
    desktop.close();

    const QString top = cgroups.top();
    // Cuts the leading slash and the six characters of .slice: /x.slice becomes x.
    const QString topName = top.mid(1).chopped(QStringLiteral(".slice").size());
    const std::optional<quint64> editor = cgroups.Make(top + QStringLiteral("/app-gnome-org.example.Editor-123.scope"));
    const std::optional<quint64> unlisted =
        cgroups.Make(top + QStringLiteral("/app-flatpak-org.example.Unlisted-4567.scope"));
    // The string holds a single backslash: \x2d is systemd's escape for a hyphen. Undone, and with
    // app- and @autostart.service dropped, the name gives my-tool.
    const std::optional<quint64> escaped = cgroups.Make(top + QStringLiteral("/app-my\\x2dtool@autostart.service"));
    const std::optional<quint64> shell =
        cgroups.Make(top + QStringLiteral("/vte-spawn-0b8e2d6c-1f5a-4e37-9c2b-7a4d6e8f0a1c.scope"));
    // The table below dereferences all four, which is undefined for an empty optional, so the test
    // stops here first.
    ASSERT_TRUE(editor && unlisted && escaped && shell);
    struct stat root {};
    ASSERT_EQ(::stat(QFile::encodeName(cgroups.mount()).constData(), &root), 0);

    const struct {
        const char* what;
        quint64 id;
        std::optional<Application> application;
    } cases[] = {
        {"an application with a desktop entry", *editor,
         Application{"org.example.Editor.desktop", "Editor de Texto", "org.example.Editor"}},
        {"an application with no desktop entry goes by its id", *unlisted,
         Application{"org.example.Unlisted.desktop", "org.example.Unlisted", ""}},
        {"an escaped id", *escaped, Application{"my-tool.desktop", "my-tool", ""}},
        {"a terminal's children go by their cgroup", *shell,
         Application{"vte-spawn-0b8e2d6c-1f5a-4e37-9c2b-7a4d6e8f0a1c", "vte-spawn-0b8e2d6c-1f5a-4e37-9c2b-7a4d6e8f0a1c",
                     ""}},
        {"a slice goes by its name", cgroups.topId(), Application{topName, topName, ""}},
        {"the root cgroup is no application", quint64(root.st_ino), std::nullopt},
        {"a cgroup that is not there", std::numeric_limits<quint64>::max(), std::nullopt},
    };
    ApplicationNames names(CgroupDirectory(cgroups.mount()), DesktopEntries({data.path()}));
    for (const auto& c : cases) {
        EXPECT_EQ(names.Of(c.id, 0), c.application) << c.what;
    }
}
