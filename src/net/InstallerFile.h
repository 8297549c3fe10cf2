#pragma once

#include "store/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarnivelo::net {

// The installer as it arrives, kept on disk rather than in memory: written to a new file beside its final place,
// checked there against the maker's signature, and only then renamed to "tarnivelo_update", ready to run. The
// partial file is created for us alone (never through a file or link already there, with a name nobody can
// guess) and is removed when the object goes without putInPlace() having succeeded, so an installer that is
// refused, cut short or cancelled leaves no file behind.
class InstallerFile {
public:
    // `folder` ends with "/".
    explicit InstallerFile(const QString& folder);
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    [[nodiscard]] bool create();
    [[nodiscard]] bool write(const char* data, qint64 size);
    // Whether the bytes in the file carry the maker's Ed25519 signature (see VerifyInstaller).
    [[nodiscard]] bool verify(const QString& signature, const QByteArray& publicKey) const;
    // Makes the file runnable by us alone, closes it and renames it over an older installer of ours. The full
    // path, or nothing on failure (the partial file is then gone too).
    [[nodiscard]] std::optional<QString> putInPlace();

private:
    void discard();

    QString m_target;
    QByteArray m_partialPath;
    store::UniqueFd m_fd;
};

// Checks that the installer's bytes carry the maker's Ed25519 signature. `signature` is base64 text,
// `publicKey` the 32 raw bytes of the key built into the program. Anything malformed is a failed check.
bool VerifyInstaller(QByteArrayView installer, const QString& signature, const QByteArray& publicKey);

// A public key given as base64 text (the form of the build setting); empty when it is not a key.
QByteArray DecodePublicKey(const QString& base64);

inline constexpr const char* kInstallerName = "tarnivelo_update";

} // namespace tarnivelo::net
