#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tarnivelo::net {

class thdownload;

// The check for a newer version of the program and, when the user wants it, the download of its installer,
// which is checked against the maker's key, saved and started. Lives in the main thread and shows nothing itself:
// what the user is to be told or asked comes out as the text of a box, and the progress dialog is the wiring's,
// fed by the download signals.
class UpdateService : public QObject {
    Q_OBJECT

public:
    struct Seams {
        QString updateUrl;                       // the update file; empty: no server to ask, and no automatic checks
        QByteArray publicKey;                    // the maker's Ed25519 key, 32 bytes
        QString ownVersion;                      // the running program's version, four numbers joined by "."
        QString tempFolder;                      // where the installer is saved, ending with "/"; empty: TempFolder()
        std::function<bool(const QString&)> run; // starts a command line; empty: RunCommandLine here
        int timeoutMs = kTimeoutMs;
        qint64 maxInstallerBytes = kMaxInstallerBytes; // a longer installer is refused
    };
    static constexpr int kTimeoutMs = 60'000;
    // Far above any installer of the program, and far below what would fill the temporary folder's disk.
    static constexpr qint64 kMaxInstallerBytes = 256LL * 1024 * 1024;

    // The update address and key this build was made with, the program's version and the real folder and start.
    static Seams buildSeams();

    explicit UpdateService(Seams seams, QObject* parent = nullptr);
    ~UpdateService() override;

    // Does nothing while a check or the download it started is under way. A check asked for by the user
    // (interactive) also reports a failure and the absence of a newer version.
    void StartUpdateCheck(bool interactive);
    bool updateBusy() const { return m_updateBusy; }
    // Whether automatic checks make sense: the build names an update file.
    bool automaticChecks() const { return !m_seams.updateUrl.isEmpty(); }

public Q_SLOTS:
    // The user's answer to updateOffered. The check stays busy until one of them is called.
    void AcceptUpdate();
    void DeclineUpdate();
    // The progress dialog's "&Cancelar": the transfer breaks off at its next progress call.
    void cancelDownload();

Q_SIGNALS:
    // A newer version is offered: `question` is to be asked, with "Sim" and "Não", and answered through
    // AcceptUpdate or DeclineUpdate.
    void updateOffered(const QString& question);
    // The text of an information box, or of an error box, owed to the user. Both come unasked from a background
    // job: boxes kept above every other window.
    void informationDue(const QString& text);
    void errorDue(const QString& text);
    // The download begins: the progress dialog is to be shown.
    void downloadStarted();
    // Bytes received so far and the announced total (-1 while unknown).
    void downloadProgress(qint64 received, qint64 total);
    // The download is over, whatever its outcome: the progress dialog is to go.
    void downloadEnded(bool succeeded);
    // The check, or the download it led to, is over: a new check may start.
    void idle();

private:
    void checkEnded(bool reached, bool interactive, bool newer, const QString& downloadUrl, const QString& sig);
    void startDownload(const QString& url, const QString& sig);
    void downloadFinished(bool succeeded, const QString& savedPath);
    void becomeIdle();

    Seams m_seams;
    bool m_updateBusy = false;
    bool m_offerOpen = false;
    QString m_offeredUrl;
    QString m_offeredSig;
    QPointer<thdownload> m_download;
};

} // namespace tarnivelo::net
