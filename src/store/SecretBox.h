#pragma once

#include <QByteArray>
#include <QString>

namespace tarnivelo::store {

// Keeps the passwords of the settings file protected at rest: sealed with a random per-user key that lives
// outside the data folder, so a copied settings file does not give them away.
class SecretBox {
public:
    // The key file is created (mode 0600) on first use.
    explicit SecretBox(QString keyPath);

    // $XDG_DATA_HOME/tarnivelo/secret.key, default ~/.local/share/tarnivelo/secret.key.
    static QString defaultKeyPath();

    // The stored form of a password; an empty password stays empty.
    QString protect(const QString& clear);
    // The password back. A value without the marker is a clear value and is taken as it is; a protected value
    // that cannot be opened reads as empty.
    QString reveal(const QString& stored);
    static bool isProtected(const QString& stored);

private:
    bool ensureKey();

    QString m_keyPath;
    QByteArray m_key;
};

} // namespace tarnivelo::store
