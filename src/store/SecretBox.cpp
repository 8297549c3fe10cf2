/*
 * Seals short texts with a secret key kept in a file of its own, and opens them again. protect()
 * loads the key or creates it on first need, then returns the marker followed by base64 of nonce,
 * authentication tag and ciphertext. reveal() undoes this but never creates a key. Both use m_key,
 * which stays in memory once loaded, and both answer with an empty string on failure.
 */
#include "store/SecretBox.h"

#include "store/FileDescriptors.h"
#include "store/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::store {

namespace {

constexpr qsizetype kKeySize = crypto_secretbox_KEYBYTES;
constexpr qsizetype kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype kMacSize = crypto_secretbox_MACBYTES;

bool sodiumReady()
{
    // The static runs sodium_init once, however many boxes exist; it returns 0 or 1 on success and
    // -1 on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Creates the missing folders of the path, each private to the user.
bool makeFolders(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += u'/' + part;
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST above also covers a plain file of that name, so the end of the path is checked to be
    // a folder.
    struct stat st {};
    return ::stat(QFile::encodeName(absolute).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

SecretBox::SecretBox(QString keyPath) : m_keyPath(std::move(keyPath))
{
    sodiumReady();
}

QString SecretBox::defaultKeyPath()
{
    // Relative values are to be ignored, as for every XDG variable.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            home = QDir::homePath();
        }
        base = home + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/tarnivelo/secret.key");
}

bool SecretBox::isProtected(const QString& stored)
{
    return stored.startsWith(marker());
}

bool SecretBox::loadKey()
{
    // An empty or missing key has another size, so the size alone tells whether the key is loaded.
    if (m_key.size() == kKeySize) {
        return true;
    }
    const QByteArray name = QFile::encodeName(m_keyPath);
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    // One byte more than a key, so that a file that is too long shows: with 32-byte keys, a
    // 40-byte file reads as 33 and is refused.
    QByteArray key(kKeySize + 1, '\0');
    const auto got =
        static_cast<qsizetype>(ReadBytesAt(fd.get(), key.data(), static_cast<std::size_t>(key.size()), 0).bytes);
    fd.reset();
    // Anything but exactly one key is a damaged file: better no key than a wrong one.
    if (got != kKeySize) {
        sodium_memzero(key.data(), static_cast<std::size_t>(key.size()));
        return false;
    }
    key.truncate(kKeySize);
    m_key = key;
    return true;
}

bool SecretBox::createKey()
{
    const QFileInfo info(m_keyPath);
    if (!makeFolders(info.absolutePath())) {
        return false;
    }
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // The temporary file lies in the key's own folder because neither a hard link nor a rename can
    // cross file systems.
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC)); // mode 0600
    if (!fd) {
        return false;
    }
    unsigned char key[kKeySize];
    randombytes_buf(key, sizeof key);
    // The bytes must be on disk before the file gets its final name, or a crash could leave an
    // empty or partial key under it.
    const bool written =
        WriteAllBytes(fd.get(), reinterpret_cast<const char*>(key), sizeof key) && ::fsync(fd.get()) == 0;
    const bool closed = fd.close();
    if (!written || !closed) {
        sodium_memzero(key, sizeof key);
        ::unlink(temp.constData());
        return false;
    }
    // Publish the whole file under its name only if no other process got there first; the loser reads the
    // winner's key.
    int rc = ::link(temp.constData(), target.constData());
    // Some file systems have no hard links. The rename then does the same job, and
    // RENAME_NOREPLACE keeps it from overwriting a key already there.
    if (rc != 0 && errno != EEXIST) {
        rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    }
    const bool published = rc == 0;
    // Read before the unlink below, which may change errno.
    const bool lostRace = !published && errno == EEXIST;
    ::unlink(temp.constData());
    if (published) {
        // The key is in place and in use; should the folder sync fail, a power cut could at worst cost the new
        // key, and the passwords sealed with it would be asked for again, which no retry here would prevent.
        (void)SyncFolderOf(m_keyPath);
        m_key = QByteArray(reinterpret_cast<const char*>(key), kKeySize);
        sodium_memzero(key, sizeof key);
        return true;
    }
    sodium_memzero(key, sizeof key);
    return lostRace && loadKey();
}

bool SecretBox::ensureKey()
{
    // A key file of the wrong size is not replaced: createKey() finds the name taken, and
    // loadKey() refuses the file again, so the result is false.
    return sodiumReady() && (loadKey() || createKey());
}

QString SecretBox::protect(const QString& clear)
{
    if (clear.isEmpty()) {
        return {};
    }
    // For a text that is not empty, an empty result therefore means that nothing was sealed.
    if (!ensureKey()) {
        return {};
    }
    const QByteArray message = clear.toUtf8();
    // A 5-byte text takes 24 + 16 + 5 = 45 bytes, which become 60 base64 characters after the
    // marker.
    QByteArray sealed(kNonceSize + kMacSize + message.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not repeat under the same key, so each call draws a new one and stores it in
    // front; sealing the same text twice gives different results.
    randombytes_buf(out, kNonceSize);
    crypto_secretbox_easy(out + kNonceSize, reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), out,
                          reinterpret_cast<const unsigned char*>(m_key.constData()));
    return marker() + QString::fromLatin1(sealed.toBase64());
}

QString SecretBox::reveal(const QString& stored)
{
    // A value without the marker is taken as plain text and returned unchanged.
    if (!isProtected(stored)) {
        return stored;
    }
    // Only loadKey() here: a newly made key could not open anything sealed earlier.
    if (!sodiumReady() || !loadKey()) {
        return {};
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(marker().size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Also keeps the message size below from going negative; exactly nonce plus tag is an empty
    // message.
    if (!decoded || decoded.decoded.size() < kNonceSize + kMacSize) {
        return {};
    }
    const QByteArray& sealed = decoded.decoded;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - kNonceSize - kMacSize, '\0');
    // Fails when the tag does not match, as with another key or altered bytes.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()), in + kNonceSize,
                                   static_cast<unsigned long long>(sealed.size() - kNonceSize), in,
                                   reinterpret_cast<const unsigned char*>(m_key.constData())) != 0) {
        return {};
    }
    QString clear = QString::fromUtf8(message);
    sodium_memzero(message.data(), static_cast<std::size_t>(message.size()));
    return clear;
}

} // namespace tarnivelo::store
