#include "net/InstallerFile.h"

#include "store/FileDescriptors.h"
#include "store/UniqueFd.h"

#include <QFile>
#include <QRandomGenerator>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnivelo::net {

namespace {

bool sodiumReady()
{
    // sodium_init is safe to call from several threads and more than once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QByteArray DecodePublicKey(const QString& base64)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES) {
        return {};
    }
    return decoded.decoded;
}

bool VerifyInstaller(const QByteArray& installer, const QString& signature, const QByteArray& publicKey)
{
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    const auto sig =
        QByteArray::fromBase64Encoding(signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sig || sig.decoded.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.decoded.constData()),
                                       reinterpret_cast<const unsigned char*>(installer.constData()),
                                       static_cast<unsigned long long>(installer.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

std::optional<QString> SaveInstaller(const QString& folder, const QByteArray& installer)
{
    const QString target = folder + QLatin1String(kInstallerName);
    // The temporary folder is shared with other users: the file is made here, new, with a name nobody can guess,
    // so nothing someone else put there is ever written through or run.
    QString partial;
    store::UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        partial =
            target + QStringLiteral(".%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        fd.reset(::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRWXU));
        if (!fd && errno != EEXIST) {
            return std::nullopt;
        }
    }
    if (!fd) {
        return std::nullopt;
    }
    const QByteArray partialPath = QFile::encodeName(partial);
    // The creation mode passed through the umask; the installer must be runnable by us and by nobody else.
    const bool written = ::fchmod(fd.get(), S_IRWXU) == 0 &&
                         store::WriteAllBytes(fd.get(), installer.constData(), static_cast<size_t>(installer.size())) &&
                         ::fsync(fd.get()) == 0;
    // Closed before it is started: a file still open for writing cannot be run.
    fd.reset();
    if (!written || ::rename(partialPath.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(partialPath.constData());
        return std::nullopt;
    }
    return target;
}

} // namespace tarnivelo::net
