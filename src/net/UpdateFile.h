#pragma once

#include <QByteArray>
#include <QString>

namespace tarnivelo::net {

// What the maker's "tarnivelo.ini" publishes about the newest version.
struct UpdateFile {
    QString download; // the installer's URL
    QString ver;      // its version, four numbers joined by "."
    QString sig;      // base64 Ed25519 signature of the installer's bytes
};

// The update file is a few short lines; a server sending more than this is not sending one.
inline constexpr qint64 kMaxUpdateFileBytes = 64 * 1024;

// Reads the update file's section "tarnivelo"; keys that are missing come back empty.
UpdateFile ParseUpdateFile(const QByteArray& text);

// Whether the published version is newer than our own: field by field, each read as a number (a missing field or
// one that is not a number counts as 0), the first difference deciding.
bool IsNewerVersion(const QString& published, const QString& own);

// Whether the update file offers an update to a program of version `own`: only an installer fetched over plain
// "http://" (written just so) is offered, and only for a newer version.
bool OffersUpdate(const UpdateFile& file, const QString& own);

} // namespace tarnivelo::net
