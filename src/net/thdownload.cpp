#include "net/thdownload.h"

#include "net/InstallerFile.h"
#include "net/WebRequest.h"

namespace tarnivelo::net {

thdownload::thdownload(QString url, QString signature, QByteArray publicKey, QString folder, int timeoutMs,
                       qint64 maxBytes, QObject* parent)
    : NetJob(parent), m_url(std::move(url)), m_signature(std::move(signature)), m_publicKey(std::move(publicKey)),
      m_folder(std::move(folder)), m_timeoutMs(timeoutMs), m_maxBytes(maxBytes)
{
}

bool thdownload::work()
{
    // The installer goes to disk as it arrives: however large it is, it is never held in memory.
    InstallerFile file(m_folder);
    if (!file.create()) {
        return false;
    }
    WebRequestOptions options;
    options.maxBodyBytes = m_maxBytes;
    options.sink = [&file](const char* data, qint64 size) { return file.write(data, size); };
    options.connectTimeoutMs = m_timeoutMs;
    options.readTimeoutMs = m_timeoutMs;
    qint64 lastReceived = -1;
    qint64 lastTotal = -2;
    options.progress = [this, &lastReceived, &lastTotal](qint64 received, qint64 total) {
        // The transfer calls in often without news; only changes go to the dialog.
        if (received != lastReceived || total != lastTotal) {
            lastReceived = received;
            lastTotal = total;
            Q_EMIT progress(received, total);
        }
        return !m_cancelled.load();
    };
    const WebResult result = HttpGet(m_url, options);
    if (!result.ok || m_cancelled.load()) {
        return false;
    }
    // Only the maker's installer is ever put in place: the signature, not the transport, is what is trusted.
    if (!file.verify(m_signature, m_publicKey)) {
        return false;
    }
    const auto saved = file.putInPlace();
    if (!saved) {
        return false;
    }
    m_savedPath = *saved;
    return true;
}

} // namespace tarnivelo::net
