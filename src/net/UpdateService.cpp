/*
 * Takes one update round at a time from the check job through the user's answer to the download
 * job and the start of the installer. StartUpdateCheck raises m_updateBusy and becomeIdle lowers
 * it, so each way a round can end has to pass through becomeIdle. Between the check's end and the
 * answer, the offered URL and signature wait in members, with m_offerOpen telling that an answer
 * is due.
 */
#include "net/UpdateService.h"

#include "UpdateBuildConfig.h"
#include "net/InstallerFile.h"
#include "net/thcheckupdate.h"
#include "net/thdownload.h"
#include "rules/Version.h"
#include "store/SystemHelpers.h"

#include <QDir>

namespace tarnivelo::net {

namespace {

// The installer's path as one word of a command line, whatever the temporary folder's name holds.
QString quotedCommand(const QString& path)
{
    QString quoted = path;
    // Within single quotes a shell takes everything literally but the quote itself, so each one
    // closes the word, adds an escaped quote and reopens it: /tmp/d'a/x becomes '/tmp/d'\''a/x'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

UpdateService::Seams UpdateService::buildSeams()
{
    Seams seams;
    seams.updateUrl = QStringLiteral(TARNIVELO_UPDATE_URL);
    seams.publicKey = DecodePublicKey(QStringLiteral(TARNIVELO_UPDATE_PUBLIC_KEY));
    seams.ownVersion = rules::FullVersion();
    return seams;
}

UpdateService::UpdateService(Seams seams, QObject* parent) : QObject(parent), m_seams(std::move(seams))
{
    if (m_seams.ownVersion.isEmpty()) {
        m_seams.ownVersion = rules::FullVersion();
    }
    if (!m_seams.run) {
        // The working folder is read when the installer starts, not when the service is built.
        m_seams.run = [](const QString& commandLine) {
            return store::RunCommandLine(commandLine, QDir::currentPath());
        };
    }
}

UpdateService::~UpdateService()
{
    // A download still running at exit stops at its next progress call and saves nothing.
    if (m_download) {
        m_download->cancel();
    }
}

void UpdateService::StartUpdateCheck(bool interactive)
{
    if (m_updateBusy) {
        return;
    }
    m_updateBusy = true;
    auto* job = new thcheckupdate(m_seams.updateUrl, m_seams.ownVersion, interactive, m_seams.timeoutMs);
    // Connected before start() so that the end cannot be missed; with this as context, the
    // connection goes when the service does.
    connect(job, &NetJob::ended, this, [this, job](bool reached) {
        checkEnded(reached, job->interactive(), job->newer(), job->downloadUrl(), job->signature());
    });
    job->start();
}

void UpdateService::checkEnded(bool reached, bool interactive, bool newer, const QString& downloadUrl,
                               const QString& sig)
{
    if (!reached) {
        if (interactive) {
            Q_EMIT errorDue(QStringLiteral("Não foi possível aceder ao servidor para verfificar se está disponível "
                                           "uma nova versão do Tarnivelo."));
        }
    } else if (newer) {
        m_offerOpen = true;
        m_offeredUrl = downloadUrl;
        m_offeredSig = sig;
        Q_EMIT updateOffered(
            QStringLiteral("Está disponível uma nova versão do Tarnivelo!\r\nDeseja fazer a actualização agora?"));
        // Leaves without becomeIdle: the round stays busy until AcceptUpdate or DeclineUpdate, so
        // no second check can replace the offer under an open question.
        return;
    } else if (interactive) {
        Q_EMIT informationDue(QStringLiteral("Neste momento não está disponível nenhuma versão do Tarnivelo mais "
                                             "recente que a que está a usar."));
    }
    becomeIdle();
}

void UpdateService::AcceptUpdate()
{
    if (!m_offerOpen) {
        return;
    }
    // Lowered first, so that a second answer to the same question does nothing.
    m_offerOpen = false;
    startDownload(m_offeredUrl, m_offeredSig);
}

void UpdateService::DeclineUpdate()
{
    if (!m_offerOpen) {
        return;
    }
    m_offerOpen = false;
    becomeIdle();
}

void UpdateService::startDownload(const QString& url, const QString& sig)
{
    const QString folder = m_seams.tempFolder.isEmpty() ? store::TempFolder() : m_seams.tempFolder;
    auto* job = new thdownload(url, sig, m_seams.publicKey, folder, m_seams.timeoutMs, m_seams.maxInstallerBytes);
    // Set before the job starts, so cancelDownload and the destructor can reach it from the
    // outset; the QPointer turns null if the job is deleted.
    m_download = job;
    // Progress comes from the job's thread and reaches the dialog queued, in the main thread.
    connect(job, &thdownload::progress, this, &UpdateService::downloadProgress, Qt::QueuedConnection);
    connect(job, &NetJob::ended, this, [this, job](bool succeeded) { downloadFinished(succeeded, job->savedPath()); });
    Q_EMIT downloadStarted();
    job->start();
}

void UpdateService::cancelDownload()
{
    if (m_download) {
        m_download->cancel();
    }
}

void UpdateService::downloadFinished(bool succeeded, const QString& savedPath)
{
    m_download.clear();
    if (!succeeded) {
        Q_EMIT errorDue(QStringLiteral("Falha ao obter actualização."));
    } else {
        // The installer runs on its own: it is neither waited for nor does this program close for it.
        m_seams.run(quotedCommand(savedPath));
    }
    Q_EMIT downloadEnded(succeeded);
    becomeIdle();
}

void UpdateService::becomeIdle()
{
    // Lowered before the signal, so that a slot on idle may call StartUpdateCheck at once.
    m_updateBusy = false;
    Q_EMIT idle();
}

} // namespace tarnivelo::net
