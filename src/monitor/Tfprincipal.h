#pragma once

#include "rules/Aviso.h"
#include "rules/Calendar.h"
#include "rules/Clock.h"
#include "rules/CurrentConnection.h"
#include "rules/LockWatch.h"
#include "rules/MonitorSnapshot.h"
#include "rules/MonthTotals.h"
#include "rules/Settings.h"
#include "rules/UsageAmount.h"
#include "store/ConnectionLog.h"
#include "store/History.h"
#include "store/Ledger.h"
#include "store/SettingsFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tarnivelo::sources {
class Capture;
class InterfaceTable;
class InternetRoute;
class NetworkDirectory;
class RouterWatch;
class TrafficSource;
} // namespace tarnivelo::sources

namespace tarnivelo::monitor {

// What the main form takes from the world, so tests can give it a fake clock, table and answers.
struct MonitorSeams {
    QString dataFolder;
    QString secretKeyPath; // where the password key lives
    // The question asked before a close ends the connection: true for "Sim". Required.
    std::function<bool(const QString& caption, const QString& question)> ask;
    const rules::Clock* clock = nullptr;                 // local time and the monitor clock; default the system's
    std::function<bool(const QString&)> run;             // starts a program in the data folder; default RunCommandLine
    sources::InterfaceTable* table = nullptr;            // null: the kernel's interface table
    sources::InternetRoute* route = nullptr;             // null: the kernel's routes, once the Internet is followed
    const sources::NetworkDirectory* networks = nullptr; // null: no network names (SetNetworks gives them later)
    bool captureEnabled = true;                          // false: capture mode never loads libpcap (tests)
    std::optional<QString> boot;                         // this boot's identity; default the kernel's
    bool startTimer = true;                              // false: tests call TimerTimer() themselves
};

// The hidden main form: owns the month's state, runs the once-a-second monitor, and closes the program. It knows
// no window and no service: it publishes copies of its state by signal, and the wiring connects the rest.
class Tfprincipal : public QObject {
    Q_OBJECT

public:
    explicit Tfprincipal(MonitorSeams seams, QObject* parent = nullptr);
    ~Tfprincipal() override;

    // The main form's creation: loads the settings, closes a crash backup, takes over a handed-over connection,
    // saves, and starts the timer.
    void FormCreate();
    // The tick; does nothing when the clock has not reached a new whole second.
    void TimerTimer();

    // The network manager's view of networks, from the wiring; null for none. It must outlive the form.
    void SetNetworks(const sources::NetworkDirectory* networks);
    // The interface carrying the Internet now, empty when none: for the options' list.
    QString InternetInterface();

    // The wiring gives the public address watch's last address, read at every counted second.
    void setPublicAddress(std::function<QString()> lastAddress) { m_publicAddress = std::move(lastAddress); }

public Q_SLOTS:
    // Ends the open connection: the public address changed, or the source settings did.
    void EndConnection();
    // The month-reset prompt's answer: ends an open connection, logs the month's totals and zeroes them.
    void ResetTotals();
    // The options applied: every setting taken and saved. The reset day, the capture thread and the end of a
    // connection on the old source are done before, by SetResetDay, capture() and EndConnection().
    void ApplySettings(const tarnivelo::rules::Settings& settings);
    // The router's watch as the settings want it: made, replaced or stopped. Never from the tick: stopping a watch
    // waits for the question it is asking.
    void WatchRouter();
    // A new reset day: stored, and the month index anchored to it from today.
    void SetResetDay(quint16 day);

public:
    // Control messages.
    void tarnivelo_fechar();  // close as "Sair" does: the question while a connection is open
    void tarnivelo_ffechar(); // close at once, no question
    void tarnivelo_act();     // hand the open connection over, then close at once
    void tarnivelo_dados(int param);
    // The session ends (log-off, shutdown, SIGTERM/SIGINT/SIGHUP): backup if a connection is open, close at once.
    void EndSession();

    // May the form close now? Asks the question while a connection is open unless forceclose is set; on "Sim"
    // writes the crash backup.
    bool FormCloseQuery();
    // Closes when FormCloseQuery allows it; emits closed() then.
    bool Close();

    // The text of a refused write's box: the file, the system's reason, and that nothing is lost yet.
    static QString WriteProblemText(const store::WriteProblem& problem);
    // The text for a file another program has kept locked for an hour.
    static QString LockText(const QString& fileName);

    // The data line of this moment (15 fields).
    QString DataLine() const;

    const rules::CurrentConnection& connection() const { return m_conn; }
    const rules::MonthTotals& totals() const { return m_totals; }
    const rules::Settings& settings() const { return m_settings; }
    rules::Settings& settings() { return m_settings; }
    int subscribers() const { return m_subscribers; }
    bool firstrun() const { return m_firstrun; }
    store::SettingsFile& settingsFile() { return *m_file; }
    // The capture side of the source; null when capture is disabled (tests).
    sources::Capture* capture() { return m_capture.get(); }
    // Where the settings file, the log and the status page's "mhtml.htm" live.
    const QString& dataFolder() const { return m_seams.dataFolder; }
    const QString& logPath() const { return m_log->path(); }
    // The usage history the monitor writes, for readers in the main thread; other threads and processes open
    // their own connection to its file.
    const store::HistoryDatabase& history() const { return m_history->database(); }
    // Changes each time the history's database took a write, so readers know when to read it again.
    qint64 historyWrites() const { return m_history->sequence(); }
    // The program's version text, for the placeholders and the status page.
    const QString& version() const { return m_version; }
    // Tests: the form has closed (closed() was emitted).
    bool isClosed() const { return m_closed; }
    bool forceclose() const { return m_forceclose; }
    bool oncedone() const { return m_oncedone; }
    // The last automatic update check as the settings load found it (days since 30-12-1899; 0 = never).
    double uactcheck() const { return m_uactcheck; }

Q_SIGNALS:
    // Every tick, at its end: the state the windows, the hint and the status page show.
    void tickDone(const tarnivelo::rules::TickSnapshot& snapshot);
    // Every tempactmv seconds of a counted connection, and a zero one when the connection ends.
    void speedMeasured(const tarnivelo::rules::SpeedSample& sample);
    void connectionStarted(const tarnivelo::rules::CurrentConnection& conn);
    // The connection is fully up and its start programs have been run: the other start actions are due. Not
    // emitted for a connection taken over from the previous instance.
    void connectionUp(const tarnivelo::rules::CurrentConnection& conn);
    // The connection was folded into the month and logged.
    void connectionEnded(const tarnivelo::rules::CurrentConnection& conn);
    // The month's totals line was logged and the totals zeroed.
    void totalsReset(const tarnivelo::rules::MonthTotals& totals);
    // The first tick of a first run, before "Por favor reveja as opções.": the options are to be shown. The tick
    // waits for the receivers.
    void firstRunDue();
    // A box the user is owed, shown by whoever receives it. The tick waits for the receivers.
    void informationDue(const QString& caption, const QString& text);
    void errorDue(const QString& caption, const QString& text);
    // Once per run, at the first tick on which the month's reset is due: the prompt is to open; its answer
    // comes back through ResetTotals().
    void resetPromptDue();
    // Once per tick while there are subscribers.
    void dataLineReady(const QString& line);
    // A write of the settings file or the log was refused (disk full, read-only folder): the text of the box the
    // user is owed. Emitted once until writes work again; the monitor itself goes on counting, keeps what was
    // refused in memory and writes it at the first tick the disk takes it.
    void writeRefused(const QString& text);
    // The usage history was damaged or not ours: it was put aside and a new one built from the log. The text of
    // the box the user is owed.
    void historyReplaced(const QString& text);
    // A warning the user is owed (included traffic, the month-end estimate, the budget). It is already remembered
    // for the month, so it comes once per accounting month whoever receives it; the wiring delivers it.
    void avisoDue(const tarnivelo::rules::Aviso& aviso);
    // The form closed; the program ends.
    void closed();

private:
    void fillDefaultSeams();
    // At the start: takes on the connection the previous instance handed over, if it is still there.
    void TakeOver();
    void WriteHandOver();
    void StartConnection(const QDateTime& now, quint32 second);
    void AccountSecond(const QDateTime& now, quint32 second);
    void RunStartActions(const QDateTime& now);
    void PublishTick(const QDateTime& now);
    // The warnings due at this tick, with this tick's cost: remembered for the month, then emitted.
    void GiveAvisos(const QDateTime& now);
    // Tells of a write refused since the last look; the store reports a refusal once, until writes work again.
    void TellWriteProblem();
    void TellLongLock();
    // Opens the usage history, putting a damaged one aside: at the start, and again each minute while it fails.
    void OpenHistory(const QDate& today);
    // A history that could not be opened, or built from the log, is tried again.
    void RetryHistory(const QDateTime& now);
    // Gives the history what the connection counted since the last time, measured up to `now`.
    void FeedHistory(const QDateTime& now);
    void ArmTimer();
    void OnTimer();
    // Clears the data line: the last one goes with the form.
    void FormClose();

    MonitorSeams m_seams;
    rules::Settings m_settings;
    rules::MonthTotals m_totals;
    rules::Calendar m_calendar{m_settings, m_totals};
    rules::CurrentConnection m_conn;
    std::unique_ptr<store::SettingsFile> m_file;
    std::unique_ptr<store::ConnectionLog> m_log;
    std::unique_ptr<store::History> m_history;
    std::unique_ptr<store::Ledger> m_ledger;
    rules::UsageAmount m_inHistory;   // the open connection's figures the history has been given
    qint64 m_historyMs = 0;           // wall time they were measured up to, ms since the epoch
    qint64 m_historyRetryMinute = -1; // the monitor-clock minute of the last attempt to open the history
    int m_subscribers = 0;
    bool m_firstrun = false;

    std::unique_ptr<sources::Capture> m_capture;
    std::unique_ptr<sources::RouterWatch> m_router; // in router mode: the household router, asked on its thread
    std::unique_ptr<sources::TrafficSource> m_source;
    std::unique_ptr<rules::Clock> m_ownClock;
    QTimer* m_timer = nullptr;
    std::function<QString()> m_publicAddress;
    std::optional<store::WriteProblem> m_writeProblem; // refused since the last look
    QString m_lockedFile;                              // held locked by another program, if any
    rules::LockWatch m_fileLock;
    QString m_version;
    QString m_dataLine;          // the line of the last tick; empty when none
    double m_uactcheck = 0.0;    // last automatic update check, days since 30-12-1899
    qint64 m_currentSecond = -1; // the last whole second of the monitor clock a tick ran for
    bool m_busy = false;
    bool m_sourceUp = false; // this tick counted a second of a connection that is fully up
    bool m_oncedone = false;
    bool m_forceclose = false;
    bool m_asking = false; // the close question is open
    bool m_closed = false;
};

} // namespace tarnivelo::monitor
