#include "net/thcheckupdate.h"

#include "net/UpdateFile.h"
#include "net/WebRequest.h"

namespace tarnivelo::net {

thcheckupdate::thcheckupdate(QString url, QString ownVersion, bool interactive, int timeoutMs, QObject* parent)
    : NetJob(parent), m_url(std::move(url)), m_ownVersion(std::move(ownVersion)), m_interactive(interactive),
      m_timeoutMs(timeoutMs)
{
}

bool thcheckupdate::work()
{
    m_newer = false;
    // A build without an update address cannot reach any server.
    if (m_url.isEmpty()) {
        return false;
    }
    WebRequestOptions options;
    options.connectTimeoutMs = m_timeoutMs;
    options.readTimeoutMs = m_timeoutMs;
    // A longer file is no update file: it is not read past the bound, and the check fails as if unreachable.
    options.maxBodyBytes = kMaxUpdateFileBytes;
    const WebResult result = HttpGet(m_url, options);
    if (!result.ok) {
        return false;
    }
    const UpdateFile file = ParseUpdateFile(result.body);
    m_downloadUrl = file.download;
    m_signature = file.sig;
    m_newer = OffersUpdate(file, m_ownVersion);
    return true;
}

} // namespace tarnivelo::net
