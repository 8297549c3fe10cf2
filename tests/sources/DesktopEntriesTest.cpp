/*
 * Checks how a desktop file id is turned into an application's name and icon. DataFolders is
 * tested alone, on plain strings; the other tests write small desktop files into temporary data
 * folders and look them up with Find. The order of the folders decides which file wins, and the
 * time handed to Find, in milliseconds, decides when an unknown id is searched for again.
 */
#include "sources/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using tarnivelo::sources::DesktopEntries;
using tarnivelo::sources::DesktopEntry;

namespace {

// Makes the missing parent folders first. Its ASSERTs end this helper alone, so a caller goes on
// and fails at its own checks.
void writeFile(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Data folders made in a temporary folder: "a", "b", ... each with an applications folder.
class DesktopEntriesFiles : public ::testing::Test {
protected:
    QString folder(const char* name) const { return m_dir.path() + u'/' + QString::fromUtf8(name); }
    // `relativePath` may hold subfolders, which become part of the id.
    void entry(const char* folderName, const char* relativePath, const QByteArray& text)
    {
        writeFile(folder(folderName) + QStringLiteral("/applications/") + QString::fromUtf8(relativePath), text);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(DesktopEntriesFolders, AsTheXdgVariablesGiveThem)
{
    // Flatpak's export folders are expected even when no variable names them. The user's one sits
    // below the data home, so it moves to /data/ana when that is set.
    const QString flatpakUser = QStringLiteral("/home/ana/.local/share/flatpak/exports/share");
    const QString flatpakSystem = QStringLiteral("/var/lib/flatpak/exports/share");
    // In the third case the user's export folder is listed with a trailing slash, and must still
    // be recognised and not added twice. In the last, the relative data home falls back to the
    // default, but the folder list does not: /usr/share is valid there, so /usr/local/share is not
    // brought in.
    const struct {
        const char* what;
        const char* dataHome;
        const char* dataDirs;
        // Compared in order, because an earlier folder takes precedence in Find.
        QStringList folders;
    } cases[] = {
        {"nothing set",
         "",
         "",
         {"/home/ana/.local/share", "/usr/local/share", "/usr/share", flatpakUser, flatpakSystem}},
        {"both set",
         "/data/ana",
         "/opt/share:/usr/share",
         {"/data/ana", "/opt/share", "/usr/share", "/data/ana/flatpak/exports/share", flatpakSystem}},
        {"Flatpak's exports listed already keep their place",
         "",
         "/home/ana/.local/share/flatpak/exports/share/:/var/lib/flatpak/exports/share:/usr/local/share:/usr/share",
         {"/home/ana/.local/share", flatpakUser, flatpakSystem, "/usr/local/share", "/usr/share"}},
        {"relative folders and empty entries are ignored",
         "relative/share",
         "share::/usr/share",
         {"/home/ana/.local/share", "/usr/share", flatpakUser, flatpakSystem}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopEntries::DataFolders(QStringLiteral("/home/ana"), QString::fromUtf8(c.dataHome),
                                              QString::fromUtf8(c.dataDirs)),
                  c.folders)
            << c.what;
    }
}

TEST_F(DesktopEntriesFiles, NamesInEuropeanPortuguese)
{
    // The exact pt_PT name wins over pt, wherever they stand in the file. The action group further
    // down has a pt_PT name and an icon too, which must not replace those of the entry.
    entry("a", "org.example.Full.desktop",
          "[Desktop Entry]\nType=Application\nName=Text Editor\nName[pt_BR]=Editor de Texto BR\n"
          "Name[pt]=Editor\nName[pt_PT]=Editor de Texto\nName[de]=Texteditor\nIcon=org.example.Full\n"
          "\n[Desktop Action new-window]\nName=New Window\nName[pt_PT]=Nova janela\nIcon=window-new\n");
    // Without a pt_PT name the plain pt one is used, and the blanks around the equals sign are not
    // part of key or value.
    entry("a", "org.example.Pt.desktop", "[Desktop Entry]\nName=Calculator\nName[pt] = Calculadora\nIcon = calc\n");
    // Brazilian Portuguese is no substitute: with just pt_BR on offer, the untranslated name is
    // taken.
    entry("a", "org.example.Brazil.desktop",
          "# comment\n[Desktop Entry]\nName=Files\nName[pt_BR]=Arquivos\nIcon=/opt/files/icon.png\n");
    // The file holds a backslash and an s, the format's escape for a blank. An empty translation
    // counts as none, so the plain name is used; a missing Icon gives an empty string.
    entry("a", "org.example.Escaped.desktop", "[Desktop Entry]\nName=Two\\sWords\nName[pt_PT]=\n");
    const struct {
        const char* id;
        DesktopEntry entry;
    } cases[] = {
        {"org.example.Full.desktop", {"Editor de Texto", "org.example.Full"}},
        {"org.example.Pt.desktop", {"Calculadora", "calc"}},
        {"org.example.Brazil.desktop", {"Files", "/opt/files/icon.png"}},
        {"org.example.Escaped.desktop", {"Two Words", ""}},
    };
    // Takes data folders, not their applications folders; that part of the path is added by the
    // lookup.
    DesktopEntries entries({folder("a")});
    for (const auto& c : cases) {
        EXPECT_EQ(entries.Find(QString::fromUtf8(c.id), 0), c.entry) << c.id;
    }
}

TEST_F(DesktopEntriesFiles, SubfoldersAreDashesOfTheId)
{
    entry("a", "kde/foo.desktop", "[Desktop Entry]\nName=Foo\nIcon=foo\n");
    entry("a", "org/example/deep.desktop", "[Desktop Entry]\nName=Deep\n");
    // A dash may be part of a file name as well as stand for a subfolder, so the id alone does not
    // tell which; both readings have to be tried.
    entry("a", "org.example.my-tool.desktop", "[Desktop Entry]\nName=My Tool\n");
    DesktopEntries entries({folder("a")});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(entries.Find(QStringLiteral("kde-foo.desktop"), 0), (DesktopEntry{"Foo", "foo"}));
    EXPECT_EQ(entries.Find(QStringLiteral("org-example-deep.desktop"), 0), (DesktopEntry{"Deep", ""}));
    EXPECT_EQ(entries.Find(QStringLiteral("org.example.my-tool.desktop"), 0), (DesktopEntry{"My Tool", ""}));
    // The file exists as kde/foo.desktop, but neither its bare name nor its path with a slash is
    // its id.
    EXPECT_FALSE(entries.Find(QStringLiteral("foo.desktop"), 0));
    EXPECT_FALSE(entries.Find(QStringLiteral("kde/foo.desktop"), 0));
}

TEST_F(DesktopEntriesFiles, FlatpakExportsOfTheUser)
{
    // The temporary folder plays the home folder here, so the file lies where the user's own
    // Flatpak exports go.
    writeFile(m_dir.path() +
                  QStringLiteral("/.local/share/flatpak/exports/share/applications/org.example.Flat.desktop"),
              "[Desktop Entry]\nName=Flat\nName[pt_PT]=Plano\nIcon=org.example.Flat\n");
    // The empty data home gives the default below this home. The list names a folder that does not
    // exist, which keeps the machine's own /usr/local/share and /usr/share out of the search.
    DesktopEntries entries(DesktopEntries::DataFolders(m_dir.path(), {}, folder("none")));
    EXPECT_EQ(entries.Find(QStringLiteral("org.example.Flat.desktop"), 0), (DesktopEntry{"Plano", "org.example.Flat"}));
}

TEST_F(DesktopEntriesFiles, AnUnknownIdIsLookedUpAgainAfterAMinute)
{
    ASSERT_TRUE(QDir().mkpath(folder("a") + QStringLiteral("/applications")));
    DesktopEntries entries({folder("a")});
    const QString id = QStringLiteral("org.example.Later.desktop");
    const qint64 start = 5'000'000;
    // This miss starts the minute: at 5,059,999 the id is still taken as unknown without a look at
    // the disk, and at 5,060,000 it is searched for again.
    EXPECT_FALSE(entries.Find(id, start));
    entry("a", "org.example.Later.desktop", "[Desktop Entry]\nName=Later\n");
    EXPECT_FALSE(entries.Find(id, start + 59'999)) << "remembered as unknown for a minute";
    EXPECT_EQ(entries.Find(id, start + 60'000), (DesktopEntry{"Later", ""}));
    ASSERT_TRUE(QFile::remove(folder("a") + QStringLiteral("/applications/org.example.Later.desktop")));
    // Ten minutes on and with its file deleted, the entry is still given: the time limit applies
    // to misses, not to finds.
    EXPECT_EQ(entries.Find(id, start + 600'000), (DesktopEntry{"Later", ""})) << "an entry found is kept";
}

TEST_F(DesktopEntriesFiles, TheFirstFolderHoldingTheIdWins)
{
    // The same text goes into the second folder for most ids, so the name Lower in a result means
    // the search went past the first folder.
    const QByteArray lower = "[Desktop Entry]\nName=Lower\n";
    entry("a", "both.desktop", "[Desktop Entry]\nName=Upper\n");
    entry("b", "both.desktop", lower);
    entry("a", "no-group.desktop", "Name=Not an entry\nIcon=broken\n");
    entry("b", "no-group.desktop", lower);
    entry("a", "other-group.desktop", "[Desktop Action x]\nName=An action\n");
    entry("b", "other-group.desktop", lower);
    entry("a", "no-name.desktop", "[Desktop Entry]\nIcon=nameless\n");
    entry("b", "no-name.desktop", lower);
    // Hidden=true differs from a broken file: it ends the search with no entry, although the
    // second folder has a good one. NoDisplay=true below has no such effect.
    entry("a", "hidden.desktop", "[Desktop Entry]\nName=Deleted\nHidden=true\n");
    entry("b", "hidden.desktop", lower);
    entry("a", "no-display.desktop", "[Desktop Entry]\nName=Not in menus\nNoDisplay=true\n");
    entry("b", "no-display.desktop", lower);
    // This file and the next one both answer to the id kde-sub.desktop.
    entry("a", "kde-sub.desktop", "[Desktop Entry]\nName=Flat name\n");
    entry("a", "kde/sub.desktop", "[Desktop Entry]\nName=Subfolder\n");
    entry("b", "only-lower.desktop", lower);
    const struct {
        const char* what;
        const char* id;
        // Empty when the search must find nothing.
        std::optional<QString> name;
    } cases[] = {
        {"the first folder's entry", "both.desktop", QStringLiteral("Upper")},
        {"a file with no [Desktop Entry] group is passed over", "no-group.desktop", QStringLiteral("Lower")},
        {"only the [Desktop Entry] group counts", "other-group.desktop", QStringLiteral("Lower")},
        {"an entry with no name is passed over", "no-name.desktop", QStringLiteral("Lower")},
        {"a hidden entry is deleted, and hides the ones after it", "hidden.desktop", std::nullopt},
        {"an entry kept out of menus still names its application", "no-display.desktop",
         QStringLiteral("Not in menus")},
        {"a later folder's entry when the first has none", "only-lower.desktop", QStringLiteral("Lower")},
        {"within a folder, the file named by the whole id before a subfolder", "kde-sub.desktop",
         QStringLiteral("Flat name")},
        {"an id in no folder", "nowhere.desktop", std::nullopt},
        {"an id without the .desktop suffix", "both", std::nullopt},
    };
    DesktopEntries entries({folder("a"), folder("b")});
    for (const auto& c : cases) {
        const std::optional<DesktopEntry> found = entries.Find(QString::fromUtf8(c.id), 0);
        // Compares names alone. The explicit optional gives both branches of the conditional one
        // type.
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.name) << c.what;
    }
}
