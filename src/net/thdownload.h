#pragma once

#include "net/NetJob.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace tarnivelo::net {

// Downloads the installer straight to a file, checks the maker's signature on it and puts it in place, ready to
// run, in the temporary folder. ended(true) with savedPath() set when all went well; a cancel, a failed transfer,
// an installer longer than `maxBytes`, a signature that does not verify or a failed save end it with false and
// no file left behind.
class thdownload : public NetJob {
    Q_OBJECT

public:
    thdownload(QString url, QString signature, QByteArray publicKey, QString folder, int timeoutMs, qint64 maxBytes,
               QObject* parent = nullptr);

    // From the main thread: the transfer breaks off at its next progress call.
    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }
    const QString& savedPath() const { return m_savedPath; }

Q_SIGNALS:
    // From the job's thread: bytes received so far and the announced total (-1 while unknown).
    void progress(qint64 received, qint64 total);

protected:
    bool work() override;

private:
    QString m_url;
    QString m_signature;
    QByteArray m_publicKey;
    QString m_folder;
    int m_timeoutMs;
    qint64 m_maxBytes;
    std::atomic<bool> m_cancelled{false};
    QString m_savedPath;
};

} // namespace tarnivelo::net
