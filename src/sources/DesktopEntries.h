#pragma once

#include "sources/DesktopEntry.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnivelo::sources {

// Desktop ids resolved to their entries' names and icons, from the `applications` folders of the XDG data
// folders, in order: the first folder holding the id wins. A desktop id names a file under `applications`, with
// each subfolder written as a dash: applications/kde/foo.desktop is "kde-foo.desktop".
//
// An entry marked Hidden=true has been deleted by whoever put it there, which hides any entry of the same id in
// the folders after it: the id is unknown. NoDisplay=true only keeps an entry out of menus; its application
// still runs under that name, so it is found. A file with no [Desktop Entry] group or no Name is no desktop entry
// and is passed over, as if it were not there.
//
// Entries found are kept for good. An unknown id is remembered as unknown for a minute, so that a flood of
// questions about an application with no entry reads no folder, and looked up again after that: an application
// may have been installed in the meantime.
class DesktopEntries {
public:
    static constexpr qint64 kUnknownForMs = 60'000;

    // The folders to look in, those of the session's environment by default.
    explicit DesktopEntries(QStringList dataFolders = DefaultDataFolders());

    // The entry of a desktop id ("org.gnome.Terminal.desktop"), or nothing when no folder has one;
    // `monotonicMs` is the time of the question.
    std::optional<DesktopEntry> Find(const QString& desktopId, qint64 monotonicMs);

    const QStringList& dataFolders() const { return m_folders; }

    // The data folders as the XDG base directories give them: $XDG_DATA_HOME (else ~/.local/share), then
    // $XDG_DATA_DIRS (else /usr/local/share and /usr/share), then Flatpak's exports for the user (in the user's
    // data folder, ~/.local/share/flatpak/exports/share) and for the system where the session did not list them
    // already (a session started without Flatpak's profile script).
    // Relative folders are ignored, as the XDG rules ask. Empty texts stand for variables not set.
    static QStringList DataFolders(const QString& home, const QString& dataHome, const QString& dataDirs);
    static QStringList DefaultDataFolders();

private:
    // What the folders said of an id, and when they were read.
    struct Lookup {
        std::optional<DesktopEntry> entry;
        qint64 sinceMs = 0;
    };

    std::optional<DesktopEntry> Read(const QString& desktopId) const;

    QStringList m_folders;
    QHash<QString, Lookup> m_known;
};

} // namespace tarnivelo::sources
