#include "net/InstallerFile.h"

#include "store/FileDescriptors.h"

#include <QFile>
#include <QRandomGenerator>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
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

// A read-only view of a whole file, unmapped when it goes. The maker signs installers with plain Ed25519, which
// libsodium checks only over the whole message in one call, so the verifier needs every byte at once: mapped,
// they stay in the page cache, which the kernel can take back, instead of the heap.
class MappedFile {
public:
    explicit MappedFile(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size < 0) {
            return;
        }
        m_size = static_cast<size_t>(st.st_size);
        m_ok = true;
        if (m_size == 0) {
            return; // nothing to map; an empty view
        }
        void* address = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            m_ok = false;
            return;
        }
        m_address = address;
        // Read once from start to end: the kernel may read ahead and let the pages behind go.
        ::madvise(m_address, m_size, MADV_SEQUENTIAL);
    }
    ~MappedFile()
    {
        if (m_address) {
            ::munmap(m_address, m_size);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return m_ok; }
    QByteArrayView bytes() const
    {
        return m_address ? QByteArrayView(static_cast<const char*>(m_address), static_cast<qsizetype>(m_size))
                         : QByteArrayView();
    }

private:
    void* m_address = nullptr;
    size_t m_size = 0;
    bool m_ok = false;
};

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

bool VerifyInstaller(QByteArrayView installer, const QString& signature, const QByteArray& publicKey)
{
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    const auto sig =
        QByteArray::fromBase64Encoding(signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sig || sig.decoded.size() != crypto_sign_BYTES) {
        return false;
    }
    // libsodium wants a pointer even for no bytes.
    static constexpr unsigned char kNothing = 0;
    const auto* bytes = installer.isEmpty() ? &kNothing : reinterpret_cast<const unsigned char*>(installer.constData());
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.decoded.constData()), bytes,
                                       static_cast<unsigned long long>(installer.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

InstallerFile::InstallerFile(const QString& folder) : m_target(folder + QLatin1String(kInstallerName)) {}

InstallerFile::~InstallerFile()
{
    discard();
}

bool InstallerFile::create()
{
    // The temporary folder is shared with other users: the file is made here, new, with a name nobody can guess,
    // so nothing someone else put there is ever written through or run.
    for (int attempt = 0; attempt < 16 && !m_fd; ++attempt) {
        const QString partial =
            m_target + QStringLiteral(".%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        m_partialPath = QFile::encodeName(partial);
        // Readable too: the signature is checked in the file itself. Not runnable until it has passed.
        m_fd.reset(
            ::open(m_partialPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!m_fd && errno != EEXIST) {
            break;
        }
    }
    if (!m_fd) {
        m_partialPath.clear();
        return false;
    }
    return true;
}

bool InstallerFile::write(const char* data, qint64 size)
{
    return m_fd && size >= 0 && store::WriteAllBytes(m_fd.get(), data, static_cast<size_t>(size));
}

bool InstallerFile::verify(const QString& signature, const QByteArray& publicKey) const
{
    if (!m_fd) {
        return false;
    }
    const MappedFile mapped(m_fd.get());
    return mapped.ok() && VerifyInstaller(mapped.bytes(), signature, publicKey);
}

std::optional<QString> InstallerFile::putInPlace()
{
    if (!m_fd) {
        return std::nullopt;
    }
    // The creation mode passed through the umask; the installer must be runnable by us and by nobody else.
    const bool written = ::fchmod(m_fd.get(), S_IRWXU) == 0 && ::fsync(m_fd.get()) == 0;
    // Closed before it is started: a file still open for writing cannot be run.
    if (!m_fd.close() || !written ||
        ::rename(m_partialPath.constData(), QFile::encodeName(m_target).constData()) != 0) {
        discard();
        return std::nullopt;
    }
    m_partialPath.clear();
    return m_target;
}

void InstallerFile::discard()
{
    m_fd.reset();
    if (!m_partialPath.isEmpty()) {
        ::unlink(m_partialPath.constData());
        m_partialPath.clear();
    }
}

} // namespace tarnivelo::net
