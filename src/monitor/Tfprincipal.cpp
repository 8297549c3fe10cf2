#include "monitor/Tfprincipal.h"

#include "rules/Accounting.h"
#include "rules/AvisoRules.h"
#include "rules/DataLine.h"
#include "rules/Logging.h"
#include "rules/MonthSoFar.h"
#include "rules/StartActions.h"
#include "rules/Version.h"
#include "sources/Capture.h"
#include "sources/RouterWatch.h"
#include "sources/TrafficSource.h"
#include "store/BootId.h"
#include "store/SecretBox.h"
#include "store/SystemClock.h"
#include "store/SystemHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

namespace tarnivelo::monitor {

using rules::TrafficCounters;

namespace {

const QString kCaption = QStringLiteral("Tarnivelo");

// The timer fires this long after each whole second of the monitor clock, so the tick never runs just before
// the second it is meant for.
constexpr int kTimerSlackMs = 5;
constexpr int kMaxSubscribers = 127;
// In capture mode the capture needs a moment to open its adapter before a handed-over connection can be seen.
constexpr int kCaptureWaitTries = 101;
constexpr unsigned long kCaptureWaitMs = 100;

QString closeQuestion()
{
    return QStringLiteral("O Tarnivelo não deverá ser fechado neste momento porque está a decorrer uma ligação. "
                          "Se o fizer, a ligação actual será contabilizada parcialmente. Deseja fechar o Tarnivelo "
                          "agora?\n\n(Nota: Não é necessário fechar manualmente o Tarnivelo para o actualizar para "
                          "uma nova versão.)");
}

// A step of the tick that fails leaves the monitor running: the next second runs normally. The user is not told;
// the failure goes to standard error so that a developer can find it.
template <typename Step> void guarded(Step&& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        qCWarning(rules::lcMonitor) << "a step of the tick failed:" << error.what();
    } catch (...) {
        qCWarning(rules::lcMonitor) << "a step of the tick failed: unknown exception";
    }
}

} // namespace

Tfprincipal::Tfprincipal(MonitorSeams seams, QObject* parent) : QObject(parent), m_seams(std::move(seams))
{
    fillDefaultSeams();
    m_file = std::make_unique<store::SettingsFile>(m_seams.dataFolder, store::SecretBox(m_seams.secretKeyPath),
                                                   rules::VersionNumber());
    m_log = std::make_unique<store::ConnectionLog>(m_seams.dataFolder + QLatin1Char('/') +
                                                   store::ConnectionLog::fileName());
    m_history =
        std::make_unique<store::History>(m_seams.dataFolder + QLatin1Char('/') + store::HistoryDatabase::fileName());
    m_ledger = std::make_unique<store::Ledger>(*m_file, *m_log, m_settings, m_totals, m_calendar);
    m_ledger->setHistory(m_history.get());
    m_ledger->setBoot(*m_seams.boot);
    // Told between the steps of a tick, never from inside a write.
    m_ledger->setWriteListener([this](const store::WriteProblem& problem) {
        if (problem.locked) {
            m_lockedFile = problem.failing ? problem.fileName : QString();
        } else if (problem.failing) {
            m_writeProblem = problem;
        }
    });
    if (m_seams.table) {
        m_source = std::make_unique<sources::TrafficSource>(m_settings.top, nullptr, *m_seams.table);
    } else {
        m_source = std::make_unique<sources::TrafficSource>(m_settings.top, nullptr);
    }
    m_source->SetInternetRoute(m_seams.route);
    m_source->SetNetworks(m_seams.networks);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire early by a few percent, which here would mean a tick that finds the old second.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Tfprincipal::OnTimer);
}

// No tick runs once the form goes: the timer and the capture stop before the files close.
Tfprincipal::~Tfprincipal()
{
    m_timer->stop();
    if (m_source) {
        m_source->SetCaptureFeed(nullptr);
        m_source->SetRouterFeed(nullptr);
    }
    m_router.reset();
    // Stops the capture thread and clears the adapter list.
    m_capture.reset();
    // Nothing new is saved here: the totals were saved at the end of the last connection, and an open connection
    // lives on only through the crash backup or the hand-over. What a refused write left in memory gets its
    // last chance; if the disk still refuses, the store has already told the user.
    (void)m_ledger->RetryWrites();
    m_ledger.reset();
    m_history.reset();
    m_log.reset();
    m_file.reset();
}

void Tfprincipal::fillDefaultSeams()
{
    if (m_seams.secretKeyPath.isEmpty()) {
        m_seams.secretKeyPath = store::SecretBox::defaultKeyPath();
    }
    if (!m_seams.clock) {
        m_ownClock = std::make_unique<store::SystemClock>();
        m_seams.clock = m_ownClock.get();
    }
    if (!m_seams.boot) {
        m_seams.boot = store::BootId();
    }
    if (!m_seams.run) {
        const QString folder = m_seams.dataFolder;
        m_seams.run = [folder](const QString& commandLine) { return store::RunCommandLine(commandLine, folder); };
    }
}

void Tfprincipal::FormCreate()
{
    m_version = rules::FullVersion();
    // Number and date formats are fixed in every formatting helper; nothing follows the user's locale.
    QDir::setCurrent(m_seams.dataFolder);
    // The control messages reach this form through the session bus, wired by the process entry.

    m_conn.connected = false;
    const store::LoadResult loaded = m_file->Load(m_settings, m_totals, m_calendar, m_seams.clock->now().date());
    m_firstrun = loaded.firstrun;
    m_uactcheck = loaded.uactcheck;
    OpenHistory(m_seams.clock->now().date());

    if (m_seams.captureEnabled) {
        m_capture = std::make_unique<sources::Capture>(m_seams.dataFolder);
        connect(m_capture.get(), &sources::Capture::rangeFileError, this,
                [this](const QString& text) { Q_EMIT errorDue(QStringLiteral("ttt"), text); });
        m_capture->Start(m_settings.top.adapter);
        m_source->SetCaptureFeed(m_capture.get());
    }
    WatchRouter();

    // A connection left in the crash backup is folded in and logged now, even when it is still up: the first
    // tick then sees it as a new connection.
    // A refused write keeps the recovered connection in memory; the ticks retry it (RetryWrites).
    (void)m_ledger->RecoverBackup(m_conn);

    TakeOver();

    // A new history is built once the log holds what the crash backup and the hand-over closed; a connection
    // that goes on brings what it counted so far.
    if (m_history->rebuildDue()) {
        (void)m_history->rebuild(*m_log, m_conn, m_seams.clock->now().toMSecsSinceEpoch(), m_settings.top.diareset,
                                 m_totals.mur);
    }

    // A connection taken over is backed up in the same write that clears the hand-over: until its next whole
    // minute a crash would otherwise lose all of it.
    if (m_conn.connected) {
        m_ledger->StageBackup(m_conn);
    } else {
        m_ledger->StageNoBackup();
    }
    // A refused save is told by TellWriteProblem, and written again by the ticks.
    (void)m_file->SaveSettings(m_settings, m_totals);
    TellWriteProblem();

    if (m_seams.startTimer) {
        ArmTimer();
    }
}

void Tfprincipal::TakeOver()
{
    const std::optional<store::ConnectionBlock> handed = m_ledger->ReadHandOver();
    m_ledger->ClearHandOver();
    if (!handed) {
        return;
    }
    // Monitor-clock figures of another boot would be read against a clock that started again from zero. A block
    // that names no boot (written before boots were recorded) is trusted only when its start is not in the future.
    const bool sameBoot = handed->boot.isEmpty() ? qint64(handed->conn.sinicio) <= m_seams.clock->monitorMs() / 1000
                                                 : handed->boot == m_ledger->boot();
    if (sameBoot && m_capture && rules::sourceMode(m_settings.top) == rules::SourceMode::Capture) {
        for (int i = 0; i < kCaptureWaitTries && !m_capture->CaptureConnected(); ++i) {
            QThread::msleep(kCaptureWaitMs);
        }
    }
    if (sameBoot) {
        m_source->Query();
    }
    if (!sameBoot || !m_source->SourcePresent()) {
        // The connection ended during the hand-over, or cannot be continued: it is closed from its handed-over
        // figures as a crash backup is, counted once and logged.
        rules::CurrentConnection closing = handed->conn;
        closing.connected = true;
        (void)m_ledger->EndConnection(closing);
        return;
    }

    rules::CurrentConnection conn = handed->conn;
    // The last instance gave the history everything up to the hand-over, its cost included, though the cost is
    // counted afresh from here on.
    m_inHistory = rules::UsageAmount::Of(handed->conn);
    m_historyMs = m_seams.clock->now().toMSecsSinceEpoch();
    // The base's moment is not handed over; pairing the handed-over counts with now keeps the first speed
    // measurement from being spread over the whole time since the system started.
    conn.speedbase = {conn.c.download, conn.c.upload, m_seams.clock->monitorMs()};
    conn.vdown = m_conn.vdown;
    conn.vup = m_conn.vup;
    conn.custol = 0.0;
    conn.econ = false;
    conn.ippub.clear();
    m_subscribers = static_cast<int>(std::clamp<qint64>(handed->envdados, 0, kMaxSubscribers));
    conn.nomlig = m_source->SourceName();
    conn.secoini = 0;
    conn.startdone = true;
    conn.connected = true;
    m_oncedone = true;
    m_conn = conn;
    m_source->ResetSource();
    // The monitor clock is shared by every process, so this instance's seconds already continue the last one's.
}

void Tfprincipal::ArmTimer()
{
    const qint64 ms = m_seams.clock->monitorMs();
    const qint64 intoSecond = ((ms % 1000) + 1000) % 1000;
    m_timer->start(static_cast<int>(1000 - intoSecond) + kTimerSlackMs);
}

void Tfprincipal::OnTimer()
{
    if (m_closed) {
        return;
    }
    TimerTimer();
    if (!m_closed) {
        ArmTimer();
    }
}

void Tfprincipal::TimerTimer()
{
    if (m_closed) {
        return;
    }
    const qint64 second = m_seams.clock->monitorMs() / 1000;
    if (second == m_currentSecond) {
        return;
    }
    m_currentSecond = second;
    if (m_busy) {
        return;
    }
    m_busy = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{m_busy};

    // The whole tick works on the second and the moment it began with, even when a box inside it was open for
    // longer: the ticks that fired meanwhile did nothing.
    const auto tickSecond = static_cast<quint32>(second);
    const QDateTime now = m_seams.clock->now();

    // Totals and log lines that a refused write left in memory go out at the first tick the disk takes them.
    guarded([&] {
        if (m_ledger->RetryWrites()) {
            RetryHistory(now);
        }
    });

    guarded([&] { m_conn.econ = m_calendar.IsEconomicPeriod(rules::Moment::fromDateTime(now)); });

    if (m_firstrun) {
        m_firstrun = false;
        guarded([&] { Q_EMIT firstRunDue(); });
        if (m_closed) {
            return;
        }
        guarded([&] { Q_EMIT informationDue(kCaption, QStringLiteral("Por favor reveja as opções.")); });
        // A control message handled while the box was open may have closed the form.
        if (m_closed) {
            return;
        }
    }

    guarded([&] {
        if (m_ledger->ShouldPromptReset(now.date())) {
            Q_EMIT resetPromptDue();
        }
    });
    if (m_closed) {
        return;
    }

    m_sourceUp = false;
    guarded([&] {
        m_source->Query();
        if (!m_source->SourcePresent()) {
            if (m_conn.connected) {
                EndConnection();
            }
            return;
        }
        // The Internet moved to another link, or the link to another network: that connection is over.
        if (m_conn.connected && m_source->SourceMoved()) {
            EndConnection();
        }
        if (!m_conn.connected) {
            StartConnection(now, tickSecond);
        }
        if (m_source->SourceCounting()) {
            AccountSecond(now, tickSecond);
            m_sourceUp = m_source->SourceUp();
        }
    });

    guarded(
        [&] { m_totals.custotraf = rules::TrafficCost(m_settings.top, rules::MonthSoFarOf(m_totals, m_conn).tot); });
    guarded([&] { GiveAvisos(now); });

    guarded([&] { PublishTick(now); });
    if (m_closed) {
        return;
    }

    guarded([&] {
        m_dataLine.clear();
        if (m_subscribers > 0) {
            m_dataLine = DataLine();
            Q_EMIT dataLineReady(m_dataLine);
        }
    });

    m_conn.econant = m_conn.econ;
    guarded([&] { TellWriteProblem(); });
    guarded([&] { TellLongLock(); });
}

QString Tfprincipal::InternetInterface()
{
    return m_source->InternetInterface();
}

void Tfprincipal::SetNetworks(const sources::NetworkDirectory* networks)
{
    m_source->SetNetworks(networks);
}

void Tfprincipal::SetResetDay(quint16 day)
{
    m_calendar.SetResetDay(day, m_seams.clock->now().date());
}

void Tfprincipal::ApplySettings(const rules::Settings& settings)
{
    // The reset day and its month index were set by SetResetDay; a copy taken before must not undo it.
    const quint16 diareset = m_settings.top.diareset;
    m_settings = settings;
    m_settings.top.diareset = diareset;
    (void)m_file->SaveSettings(m_settings, m_totals);
    TellWriteProblem();
    WatchRouter();
}

void Tfprincipal::WatchRouter()
{
    const QString& router = m_settings.top.router;
    if (m_router && m_router->router() == router) {
        return;
    }
    m_source->SetRouterFeed(nullptr);
    // Let go at once: its thread ends on its own once the router's answer in progress does.
    m_router.reset();
    if (!router.isEmpty()) {
        m_router = std::make_unique<sources::RouterWatch>(router);
        m_source->SetRouterFeed(m_router.get());
    }
}

void Tfprincipal::TellWriteProblem()
{
    if (!m_writeProblem) {
        return;
    }
    const store::WriteProblem problem = *m_writeProblem;
    m_writeProblem.reset();
    // The box is the desktop's business: a box opened here would hold the tick, and with it the count, until
    // someone answered it.
    Q_EMIT writeRefused(WriteProblemText(problem));
}

void Tfprincipal::TellLongLock()
{
    // A lock delays the writes, which go out once it is gone; only one that lasts is worth a word.
    if (m_fileLock.due(!m_lockedFile.isEmpty(), m_currentSecond * 1000)) {
        Q_EMIT writeRefused(LockText(m_lockedFile));
    }
}

QString Tfprincipal::LockText(const QString& fileName)
{
    return QStringLiteral("O histórico não é gravado há uma hora: outro programa mantém o ficheiro \"%1\" bloqueado.")
        .arg(fileName);
}

QString Tfprincipal::WriteProblemText(const store::WriteProblem& problem)
{
    return QStringLiteral("Não foi possível gravar o ficheiro \"%1\": %2.\n\nOs valores ficam em memória e serão "
                          "gravados logo que seja possível.")
        .arg(problem.fileName, problem.reason);
}

void Tfprincipal::OpenHistory(const QDate& today)
{
    if (m_history->open(today) != store::HistoryDatabase::Opened::Replaced) {
        return;
    }
    Q_EMIT historyReplaced(
        QStringLiteral("O histórico \"%1\" estava danificado e foi guardado como \"%2\". Foi criado um novo histórico "
                       "a partir do registo de ligações.")
            .arg(store::HistoryDatabase::fileName(), QFileInfo(m_history->database().asidePath()).fileName()));
}

void Tfprincipal::RetryHistory(const QDateTime& now)
{
    if (m_history->isOpen() && !m_history->rebuildDue()) {
        return;
    }
    // Once a minute, as often as the writes it would take part in.
    const qint64 minute = m_currentSecond / 60;
    if (minute == m_historyRetryMinute) {
        return;
    }
    m_historyRetryMinute = minute;
    if (!m_history->isOpen()) {
        OpenHistory(now.date());
        if (!m_history->isOpen()) {
            return;
        }
        (void)m_history->recover(m_file->ini());
    }
    if (m_history->rebuildDue()) {
        // The log holds every connection closed so far, and the open one brings what it has counted: the usage
        // that waited in memory is in one of the two.
        (void)m_history->rebuild(*m_log, m_conn, now.toMSecsSinceEpoch(), m_settings.top.diareset, m_totals.mur);
    }
}

void Tfprincipal::FeedHistory(const QDateTime& now)
{
    const rules::UsageAmount figures = rules::UsageAmount::Of(m_conn);
    const qint64 ms = now.toMSecsSinceEpoch();
    m_history->add(m_historyMs, ms, figures - m_inHistory, m_conn.nomlig);
    m_inHistory = figures;
    m_historyMs = ms;
}

void Tfprincipal::GiveAvisos(const QDateTime& now)
{
    const rules::AvisosDue due = rules::DueAvisos(m_settings, m_totals, m_conn, now);
    if (due.ids.isEmpty()) {
        return;
    }
    m_totals.avisados = rules::AvisadosText(rules::AvisadosIds(m_totals.avisados) + due.ids);
    // Remembered on disk before anyone is told, so that neither a crash nor the next instance tells it again. A
    // refused write stays in the file object and goes out with the next tick's retry; the memory already holds
    // the ids, so the warning is not given twice meanwhile.
    (void)m_file->WriteKeys({&rules::MonthTotals::avisados}, m_settings, m_totals);
    for (const rules::Aviso& aviso : due.avisos) {
        Q_EMIT avisoDue(aviso);
    }
}

void Tfprincipal::StartConnection(const QDateTime& now, quint32 second)
{
    // No backdating here: dial-up entries have no phone number on this platform.
    const QString name = m_source->SourceName();
    m_source->ResetSource();
    const TrafficCounters reading = m_source->ReadSource();
    rules::BeginConnection(m_conn, m_settings.tarifario, name, rules::Moment::fromDateTime(now), second, reading);
    m_inHistory = rules::UsageAmount::Of(m_conn);
    m_historyMs = now.toMSecsSinceEpoch();
    Q_EMIT connectionStarted(m_conn);
}

void Tfprincipal::PublishTick(const QDateTime& now)
{
    rules::TickSnapshot snapshot;
    snapshot.conn = m_conn;
    snapshot.totals = m_totals;
    snapshot.settings = m_settings;
    snapshot.now = now;
    snapshot.periodName = rules::PeriodName(m_conn.econ);
    snapshot.feriado = m_calendar.feriado();
    snapshot.version = m_version;
    snapshot.sourceUp = m_sourceUp;
    snapshot.uncountedLink = m_source->UncountedLink();
    Q_EMIT tickDone(snapshot);
}

void Tfprincipal::AccountSecond(const QDateTime& now, quint32 second)
{
    const rules::Moment moment = rules::Moment::fromDateTime(now);
    const bool counted = m_calendar.IsTrafficCounted(m_conn.inicio, moment);
    const TrafficCounters reading = m_source->ReadSource();
    const rules::AccountingOutcome outcome =
        rules::AccountSecond(m_conn, m_settings, second, counted, reading, m_seams.clock->monitorMs());
    if (outcome.maxvdownRaised || outcome.maxvupRaised) {
        // The raised scale stays in memory when refused and goes out with the next write (RetryWrites).
        (void)m_file->WriteKeys({&rules::Options::maxvdown, &rules::Options::maxvup}, m_settings, m_totals);
    }
    if (outcome.speedMeasured) {
        Q_EMIT speedMeasured({m_conn.vdown, m_conn.vup, m_settings.top.maxvdown, m_settings.top.maxvup, true});
    }

    // The router knows its line's address without a lookup; a line behind the provider's own NAT has none to
    // give, and the watch's lookups, when on, tell the address the Internet sees.
    m_conn.ippub = m_source->SourcePublicAddress();
    if (m_conn.ippub.isEmpty() && m_publicAddress) {
        m_conn.ippub = m_publicAddress();
    }

    // Before the backup, which carries the history's batch.
    FeedHistory(now);
    if (m_conn.sduracao % 60 == 0) {
        // A refused backup is written again by the next tick's retry or the next minute's backup.
        (void)m_ledger->WriteBackup(m_conn);
    }

    if (!m_conn.startdone && m_source->SourceUp()) {
        m_conn.startdone = true;
        RunStartActions(now);
    }
}

void Tfprincipal::RunStartActions(const QDateTime& now)
{
    const bool counted = m_calendar.IsTrafficCounted(m_conn.inicio, rules::Moment::fromDateTime(now));
    for (const QString& entry : m_settings.top.AutoExec) {
        if (const auto command = rules::StartCommand(entry, counted, m_oncedone)) {
            // A program that cannot be started is skipped silently.
            guarded([&] { m_seams.run(*command); });
        }
    }
    m_oncedone = true;
    Q_EMIT connectionUp(m_conn);
}

void Tfprincipal::ResetTotals()
{
    // After the form has closed, the open connection already lives in the backup or the hand-over: closing it
    // here as well would count it twice.
    if (m_closed) {
        return;
    }
    if (m_conn.connected) {
        EndConnection();
    }
    // A refused write keeps the closed month in memory until a tick's retry writes it.
    (void)m_ledger->ResetTotals(m_conn, m_seams.clock->now().date());
    Q_EMIT totalsReset(m_totals);
}

void Tfprincipal::EndConnection()
{
    // The callers check first; a second closing would log the connection twice.
    if (!m_conn.connected) {
        return;
    }
    // Folds the connection into the totals, voids its backup and logs it, journaled so a crash cannot lose or
    // repeat the line.
    // A refused write keeps the connection's totals and line in memory until a tick's retry writes them.
    (void)m_ledger->EndConnection(m_conn);
    m_conn.vdown = 0;
    m_conn.vup = 0;
    Q_EMIT connectionEnded(m_conn);
    Q_EMIT speedMeasured({0, 0, m_settings.top.maxvdown, m_settings.top.maxvup, false});
}

void Tfprincipal::tarnivelo_fechar()
{
    Close();
}

void Tfprincipal::tarnivelo_ffechar()
{
    m_forceclose = true;
    Close();
}

void Tfprincipal::tarnivelo_act()
{
    if (m_closed) {
        return;
    }
    if (m_conn.connected) {
        WriteHandOver();
    }
    m_forceclose = true;
    Close();
}

void Tfprincipal::WriteHandOver()
{
    // When refused, the block is written again at exit (RetryWrites in the destructor).
    (void)m_ledger->WriteHandOver(m_conn, m_subscribers);
}

void Tfprincipal::tarnivelo_dados(int param)
{
    if (param == 1) {
        m_subscribers = std::min(m_subscribers + 1, kMaxSubscribers);
    } else if (param == 0) {
        m_subscribers = std::max(m_subscribers - 1, 0);
    }
}

void Tfprincipal::EndSession()
{
    if (m_closed) {
        return;
    }
    if (m_conn.connected) {
        // When refused, the backup is written again at exit (RetryWrites in the destructor).
        (void)m_ledger->WriteBackup(m_conn);
    }
    m_forceclose = true;
    Close();
}

bool Tfprincipal::FormCloseQuery()
{
    if (m_closed || m_forceclose || !m_conn.connected) {
        return true;
    }
    if (m_asking) {
        // The question is already open; that answer decides.
        return false;
    }
    m_asking = true;
    const bool yes = m_seams.ask(kCaption, closeQuestion());
    m_asking = false;
    if (m_closed || m_forceclose) {
        // A forced close or a hand-over came while the question was open and has already saved what it needs:
        // a backup now would count the connection a second time.
        return true;
    }
    if (!yes) {
        return false;
    }
    if (m_conn.connected) {
        // When refused, the backup is written again at exit (RetryWrites in the destructor).
        (void)m_ledger->WriteBackup(m_conn);
    }
    return true;
}

bool Tfprincipal::Close()
{
    if (m_closed) {
        return true;
    }
    if (!FormCloseQuery()) {
        return false;
    }
    if (m_closed) {
        return true;
    }
    m_closed = true;
    m_timer->stop();
    FormClose();
    Q_EMIT closed();
    return true;
}

void Tfprincipal::FormClose()
{
    m_dataLine.clear();
}

QString Tfprincipal::DataLine() const
{
    return rules::BuildDataLine(m_conn, m_totals);
}

} // namespace tarnivelo::monitor
