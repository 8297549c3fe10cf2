#pragma once

#include "net/NetJob.h"

#include <QString>

namespace tarnivelo::net {

// Fetches the update file and decides whether it offers a newer version. ended(false) when the file could not be
// fetched; after ended(true), newer() and the installer's URL and signature tell the rest.
class thcheckupdate : public NetJob {
    Q_OBJECT

public:
    thcheckupdate(QString url, QString ownVersion, bool interactive, int timeoutMs, QObject* parent = nullptr);

    const QString& downloadUrl() const { return m_downloadUrl; }
    const QString& signature() const { return m_signature; }
    bool interactive() const { return m_interactive; }
    bool newer() const { return m_newer; }

protected:
    bool work() override;

private:
    QString m_url;
    QString m_downloadUrl;
    QString m_signature;
    QString m_ownVersion;
    bool m_interactive;
    bool m_newer = false;
    int m_timeoutMs;
};

} // namespace tarnivelo::net
