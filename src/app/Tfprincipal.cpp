#include "app/Tfprincipal.h"

#include "app/DataLine.h"
#include "app/StartActions.h"
#include "rules/Accounting.h"
#include "rules/Version.h"
#include "sources/Capture.h"
#include "sources/TrafficSource.h"
#include "store/MonitorClock.h"
#include "store/SecretBox.h"
#include "store/SystemHelpers.h"
#include "ui/QtMessageBoxes.h"
#include "ui/Tfresetots.h"

#include <QDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

namespace tarnivelo::app {

using rules::TrafficCounters;

namespace {

const QString kCaption = QStringLiteral("Tarnivelo");
const QString kGeral = QStringLiteral("geral");
const QString kAct = QStringLiteral("ACT");
const QString kBkp = QStringLiteral("BKP");

// The timer fires this long after each whole second of the monitor clock, so the tick never runs just before
// the second it is meant for.
constexpr int kTimerSlackMs = 5;
constexpr int kMaxSubscribers = 127;
// In capture mode the capture needs a moment to open its adapter before a handed-over connection can be seen.
constexpr int kCaptureWaitTries = 101;
constexpr unsigned long kCaptureWaitMs = 100;

QString actKey(const char* name)
{
    return QStringLiteral("ACT_") + QLatin1String(name);
}
QString actIKey(const char* name)
{
    return QStringLiteral("ACT_i") + QLatin1String(name);
}
QString actCKey(const char* name)
{
    return QStringLiteral("ACT_c") + QLatin1String(name);
}

quint32 toSeconds(qint64 value)
{
    return static_cast<quint32>(std::clamp<qint64>(value, 0, std::numeric_limits<quint32>::max()));
}

QString closeQuestion()
{
    return QStringLiteral("O Tarnivelo não deverá ser fechado neste momento porque está a decorrer uma ligação. "
                          "Se o fizer, a ligação actual será contabilizada parcialmente. Deseja fechar o Tarnivelo "
                          "agora?\n\n(Nota: Não é necessário fechar manualmente o Tarnivelo para o actualizar para "
                          "uma nova versão.)");
}

// A step of the tick that fails leaves the monitor running: the next second runs normally. Errors are not
// reported anywhere, as elsewhere in the program.
template <typename Step> void guarded(Step&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    } catch (...) {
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
    m_ledger = std::make_unique<store::Ledger>(*m_file, *m_log, m_settings, m_totals, m_calendar);
    if (m_seams.table) {
        m_source = std::make_unique<sources::TrafficSource>(m_settings.top, nullptr, *m_seams.table);
    } else {
        m_source = std::make_unique<sources::TrafficSource>(m_settings.top, nullptr);
    }
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire early by a few percent, which here would mean a tick that finds the old second.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Tfprincipal::OnTimer);
}

// FormDestroy.
Tfprincipal::~Tfprincipal()
{
    m_timer->stop();
    delete m_resetPrompt.data();
    // Later: close the log viewer and the mini-viewer here, letting pending messages be processed.
    // Later: destroy the HTTP server and the public-address watch here, each waiting for its thread.
    if (m_source) {
        m_source->SetCaptureFeed(nullptr);
    }
    // Stops the capture thread and clears the adapter list.
    m_capture.reset();
    // Nothing is saved here: the totals were saved at the end of the last connection, and an open connection
    // lives on only through the crash backup or the hand-over.
    m_ledger.reset();
    m_log.reset();
    m_file.reset();
}

void Tfprincipal::fillDefaultSeams()
{
    if (m_seams.secretKeyPath.isEmpty()) {
        m_seams.secretKeyPath = store::SecretBox::defaultKeyPath();
    }
    if (!m_seams.boxes) {
        m_ownBoxes = std::make_unique<ui::QtMessageBoxes>();
        m_seams.boxes = m_ownBoxes.get();
    }
    if (!m_seams.clockMs) {
        m_seams.clockMs = [] { return store::MonitorClock(); };
    }
    if (!m_seams.now) {
        m_seams.now = [] { return QDateTime::currentDateTime(); };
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
    const store::LoadResult loaded = m_file->Load(m_settings, m_totals, m_calendar, m_seams.now().date());
    m_firstrun = loaded.firstrun;
    m_uactcheck = loaded.uactcheck;

    if (m_seams.captureEnabled) {
        m_capture = std::make_unique<sources::Capture>(m_seams.dataFolder);
        connect(m_capture.get(), &sources::Capture::rangeFileError, this,
                [this](const QString& text) { m_seams.boxes->ShowError(QStringLiteral("ttt"), text); });
        m_capture->Start(m_settings.top.adapter);
        m_source->SetCaptureFeed(m_capture.get());
    }

    // Later: when activhttp is set, start the HTTP status server on httpport here.

    // A connection left in the crash backup is folded in and logged now, even when it is still up: the first
    // tick then sees it as a new connection.
    m_ledger->RecoverBackup(m_conn);

    if (m_file->ini().readBool(kGeral, kAct, false)) {
        TakeOver();
    }

    store::IniFile& ini = m_file->ini();
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.eraseKey(kGeral, actKey(TrafficCounters::Names[i]));
        ini.eraseKey(kGeral, actIKey(TrafficCounters::Names[i]));
        ini.eraseKey(kGeral, actCKey(TrafficCounters::Names[i]));
    }
    for (const char* name : {"inicio", "sinicio", "sduracao", "secodur", "envdados"}) {
        ini.eraseKey(kGeral, actKey(name));
    }
    ini.writeBool(kGeral, kAct, false);
    ini.writeBool(kGeral, kBkp, false);
    const bool flushed = ini.flush();
    if (!m_file->SaveSettings(m_settings, m_totals) || !flushed) {
        m_seams.boxes->ShowError(kCaption, QStringLiteral("Não foi possível gravar o ficheiro de configuração."));
    }

    // Later: reopen the mini-viewer here when key visivel of section "minivis" is true.
    // Later: start the public-address watch here when detrecon is set.

    if (m_seams.startTimer) {
        ArmTimer();
    }
}

void Tfprincipal::TakeOver()
{
    if (m_capture && rules::sourceMode(m_settings.top) == rules::SourceMode::Capture) {
        for (int i = 0; i < kCaptureWaitTries && !m_capture->CaptureConnected(); ++i) {
            QThread::msleep(kCaptureWaitMs);
        }
    }
    m_source->Query();
    if (!m_source->SourcePresent()) {
        return;
    }

    const store::IniFile& ini = m_file->ini();
    rules::CurrentConnection conn;
    conn.inicio = rules::Moment(ini.readFloat(kGeral, actKey("inicio"), 0.0));
    conn.sinicio = toSeconds(ini.readInt64(kGeral, actKey("sinicio"), 0));
    conn.sduracao = toSeconds(ini.readInt64(kGeral, actKey("sduracao"), 0));
    conn.secodur = toSeconds(ini.readInt64(kGeral, actKey("secodur"), 0));
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        const char* name = TrafficCounters::Names[i];
        conn.last[i] = ini.readInt64(kGeral, actIKey(name), 0);
        conn.counted[i] = ini.readInt64(kGeral, actKey(name), 0);
        conn.c[i] = ini.readInt64(kGeral, actCKey(name), conn.counted[i]);
    }
    // The base's moment is not handed over; pairing the handed-over counts with now keeps the first speed
    // measurement from being spread over the whole time since the system started.
    conn.speedbase = {conn.c.download, conn.c.upload, m_seams.clockMs()};
    conn.vdown = m_conn.vdown;
    conn.vup = m_conn.vup;
    m_subscribers =
        static_cast<int>(std::clamp<qint64>(ini.readInt64(kGeral, actKey("envdados"), 1), 0, kMaxSubscribers));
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
    const qint64 ms = m_seams.clockMs();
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
    const qint64 second = m_seams.clockMs() / 1000;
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
    const QDateTime now = m_seams.now();

    guarded([&] { m_conn.econ = m_calendar.IsEconomicPeriod(rules::Moment::fromDateTime(now)); });

    if (m_firstrun) {
        m_firstrun = false;
        // Later: open the options dialog here, as the menu's "Opções" does.
        guarded([&] { m_seams.boxes->ShowInformation(kCaption, QStringLiteral("Por favor reveja as opções.")); });
        // A control message handled while the box was open may have closed the form.
        if (m_closed) {
            return;
        }
    }

    guarded([&] {
        if (m_ledger->ShouldPromptReset(now.date())) {
            OpenResetPrompt();
        }
    });
    if (m_closed) {
        return;
    }

    guarded([&] {
        m_source->Query();
        if (!m_source->SourcePresent()) {
            if (m_conn.connected) {
                EndConnection();
            }
            return;
        }
        if (!m_conn.connected) {
            StartConnection(now, tickSecond);
        }
        if (m_source->SourceCounting()) {
            AccountSecond(now, tickSecond);
        }
    });

    guarded([&] {
        const TrafficCounters month = m_conn.connected ? m_totals.tot + m_conn.counted : m_totals.tot;
        m_totals.custotraf = rules::TrafficCost(m_settings.top, month);
    });

    // Later: UpdateHint here (the tray hint, and the mini-viewer's label while it is open).
    // Later: Actualizar of the statistics window here, when it exists and is visible.

    guarded([&] {
        m_dataLine.clear();
        if (m_subscribers > 0) {
            m_dataLine = DataLine();
            Q_EMIT dataLineReady(m_dataLine);
        }
    });

    m_conn.econant = m_conn.econ;
}

void Tfprincipal::StartConnection(const QDateTime& now, quint32 second)
{
    // No backdating here: dial-up entries have no phone number on this platform.
    const QString name = m_source->SourceName();
    m_source->ResetSource();
    const TrafficCounters reading = m_source->ReadSource();
    rules::BeginConnection(m_conn, m_settings.tarifario, name, rules::Moment::fromDateTime(now), second, reading);
}

void Tfprincipal::AccountSecond(const QDateTime& now, quint32 second)
{
    const rules::Moment moment = rules::Moment::fromDateTime(now);
    const bool counted = m_calendar.IsTrafficCounted(m_conn.inicio, moment);
    const TrafficCounters reading = m_source->ReadSource();
    const rules::AccountingOutcome outcome =
        rules::AccountSecond(m_conn, m_settings, second, counted, reading, m_seams.clockMs());
    if (outcome.maxvdownRaised || outcome.maxvupRaised) {
        store::IniFile& ini = m_file->ini();
        if (outcome.maxvdownRaised) {
            ini.writeInt64(kGeral, QStringLiteral("maxvdown"), m_settings.top.maxvdown);
        }
        if (outcome.maxvupRaised) {
            ini.writeInt64(kGeral, QStringLiteral("maxvup"), m_settings.top.maxvup);
        }
        ini.flush();
    }
    if (outcome.speedMeasured) {
        // Later: ActualizarVel of the statistics window here, when it exists.
        // Later: DrawTraySpeedMeter here, when mvtray is set.
    }

    // The public-address watch is not running, so there is no address to record.
    // Later: copy the watch's last address here when it runs.
    m_conn.ippub.clear();

    if (m_conn.sduracao % 60 == 0) {
        m_ledger->WriteBackup(m_conn);
    }

    // Later: the daily update check here: when verifactauto is set, now is at least a day from uactcheck and
    // SourceUp is true, write uactcheck = now, flush, and start the check.

    if (!m_conn.startdone && m_source->SourceUp()) {
        m_conn.startdone = true;
        RunStartActions(now);
    }
}

void Tfprincipal::RunStartActions(const QDateTime& now)
{
    const bool counted = m_calendar.IsTrafficCounted(m_conn.inicio, rules::Moment::fromDateTime(now));
    for (const QString& entry : m_settings.top.AutoExec) {
        if (const auto command = StartCommand(entry, counted, m_oncedone)) {
            // A program that cannot be started is skipped silently.
            guarded([&] { m_seams.run(*command); });
        }
    }
    m_oncedone = true;
    // Later: start the clock setting here when aeacertrelog is set (rserv, rport, 10000 ms).
    // Later: start the dynamic DNS update here when aedyndns is set.
}

void Tfprincipal::OpenResetPrompt()
{
    QPointer<Tfprincipal> self(this);
    auto reset = [self] {
        if (self) {
            self->ResetTotals();
        }
    };
    if (m_seams.openResetPrompt) {
        m_seams.openResetPrompt(reset);
        return;
    }
    auto* prompt = new ui::Tfresetots(reset);
    m_resetPrompt = prompt;
    prompt->show();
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
    m_ledger->ResetTotals(m_conn, m_seams.now().date());
}

void Tfprincipal::EndConnection()
{
    // The callers check first; a second closing would log the connection twice.
    if (!m_conn.connected) {
        return;
    }
    // Folds the connection into the totals, voids its backup and logs it, journaled so a crash cannot lose or
    // repeat the line.
    m_ledger->EndConnection(m_conn);
    m_conn.vdown = 0;
    m_conn.vup = 0;
    // Later: ActualizarVel of the statistics window here, when it exists.
    // Later: put the idle icon back in the tray here.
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
    const rules::CurrentConnection& conn = m_conn;
    quint32 secodur = 0;
    if (conn.sduracao >= m_settings.tarifario.tempini) {
        if (conn.econ) {
            const qint64 economic = qint64(conn.secodur) + qint64(conn.sduracao) - qint64(conn.secoini);
            secodur = toSeconds(std::max<qint64>(economic, 0));
        } else {
            secodur = conn.secodur;
        }
    }
    store::IniFile& ini = m_file->ini();
    ini.writeFloat(kGeral, actKey("inicio"), conn.inicio.days());
    ini.writeInt64(kGeral, actKey("sinicio"), conn.sinicio);
    ini.writeInt64(kGeral, actKey("sduracao"), conn.sduracao);
    ini.writeInt64(kGeral, actKey("secodur"), secodur);
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, actIKey(TrafficCounters::Names[i]), conn.last[i]);
    }
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, actKey(TrafficCounters::Names[i]), conn.counted[i]);
    }
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, actCKey(TrafficCounters::Names[i]), conn.c[i]);
    }
    ini.writeInt64(kGeral, actKey("envdados"), m_subscribers);
    ini.writeBool(kGeral, kAct, true);
    // In the same write, so the next start does not also fold the connection in as a crash backup.
    ini.writeBool(kGeral, kBkp, false);
    ini.flush();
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
        m_ledger->WriteBackup(m_conn);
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
    const bool yes = m_seams.boxes->AskYesNo(kCaption, closeQuestion());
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
        m_ledger->WriteBackup(m_conn);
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
    return BuildDataLine(m_conn, m_totals);
}

} // namespace tarnivelo::app
