#pragma once

#include <QByteArray>
#include <QString>

namespace tarnivelo::store {

// Keeps the passwords of the settings file protected at rest: sealed with a random per-user key that lives
// outside the data folder, so a copied settings file does not give them away.
//
// Stored form: "{secretbox}" followed by the base64 of nonce || ciphertext (libsodium crypto_secretbox_easy over
// the UTF-8 password, a fresh random nonce each time). No password realistically begins with that marker, so a
// value without it is one written in clear (an old or hand-edited file) and is taken as it is.
//
// The key file holds 32 random bytes, mode 0600 in a folder created 0700. It is created exclusively: two
// processes racing to create it end up sharing one key, and neither ever reads half a key.
class SecretBox {
public:
    // The key file is created (mode 0600) on first use.
    explicit SecretBox(QString keyPath);

    // $XDG_DATA_HOME/tarnivelo/secret.key, default ~/.local/share/tarnivelo/secret.key.
    static QString defaultKeyPath();

    // The stored form of a password; an empty password stays empty. Empty as well when a non-empty password
    // cannot be protected (no key and no way to create one): the caller must then not store anything.
    QString protect(const QString& clear);
    // The password back. A value without the marker is a clear value and is taken as it is; a protected value
    // that cannot be opened reads as empty.
    QString reveal(const QString& stored);
    static bool isProtected(const QString& stored);

    static QString marker() { return QStringLiteral("{secretbox}"); }

private:
    // Loads the key, creating the key file when it does not exist yet.
    bool ensureKey();
    // Loads an existing key only: reading never creates files.
    bool loadKey();
    bool createKey();

    QString m_keyPath;
    QByteArray m_key;
};

} // namespace tarnivelo::store
