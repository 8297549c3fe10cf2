#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnivelo::net {

// Checks that the installer's bytes carry the maker's Ed25519 signature. `signature` is base64 text,
// `publicKey` the 32 raw bytes of the key built into the program. Anything malformed is a failed check.
bool VerifyInstaller(const QByteArray& installer, const QString& signature, const QByteArray& publicKey);

// A public key given as base64 text (the form of the build setting); empty when it is not a key.
QByteArray DecodePublicKey(const QString& base64);

// Saves the installer as "tarnivelo_update" in `folder` (ending with "/"), ready to run. The bytes go to a new
// file created for us alone (never through a file or link already there), and the finished file is renamed into
// place, replacing an older installer of ours. The full path, or nothing on failure (no file is left behind).
std::optional<QString> SaveInstaller(const QString& folder, const QByteArray& installer);

inline constexpr const char* kInstallerName = "tarnivelo_update";

} // namespace tarnivelo::net
