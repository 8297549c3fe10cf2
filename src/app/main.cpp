// The process entry: a verb ("fechar", "ffechar", "act", "uninst", optionally after "-" or "/") is an errand to
// the running instance, done before exiting; without one the process takes the instance lock and becomes the
// running instance, a meter with no window of its own.
//
// Test hook: when the environment variable TARNIVELO_TEST_ANSWERS is set, no message box is ever shown. Each box
// is written to standard error instead, and questions are answered from the variable: "yes" or "no", or the path
// of a file whose first line says "yes" or "no" (read again at every question). It exists for the end-to-end
// tests, which run the program where nobody can click.

#include "app/ControlClient.h"
#include "app/DesktopWiring.h"
#include "app/HistoryCommand.h"
#include "app/ProcessEntry.h"
#include "app/QtTranslations.h"
#include "app/ScriptedMessageBoxes.h"
#include "app/TerminalBoxes.h"
#include "monitor/ControlBus.h"
#include "monitor/InstanceLock.h"
#include "monitor/TerminationSignals.h"
#include "monitor/Tfprincipal.h"
#include "store/DataFolder.h"
#include "store/SecretBox.h"
#include "store/SystemClock.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QSessionManager>

#include <memory>
#include <optional>

using namespace tarnivelo;

namespace {

QStringList rawArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// Whether a GUI application can start here: Qt aborts the process when it cannot open its platform.
bool desktopReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
        return true; // offscreen, vnc, ...: no display needed
    }
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

std::unique_ptr<ui::MessageBoxes> makeMessageBoxes(bool desktop)
{
    const QString answers = qEnvironmentVariable("TARNIVELO_TEST_ANSWERS");
    if (!answers.isEmpty()) {
        return std::make_unique<app::ScriptedMessageBoxes>(answers);
    }
    if (!desktop) {
        return std::make_unique<app::TerminalBoxes>();
    }
    return std::make_unique<ui::QtMessageBoxes>();
}

} // namespace

int main(int argc, char* argv[])
{
    // The verb is the first argument as given, before Qt takes any options of its own out of the list.
    const QString verb = app::ReadVerb(rawArguments(argc, argv));
    // Only the running instance and the removal question need the desktop; the other errands also work from a
    // terminal without one, and so does the removal question when no desktop is there to ask it.
    const bool desktop = verb.isEmpty() || (verb == QLatin1String("uninst") && desktopReachable());
    std::unique_ptr<QCoreApplication> application;
    if (desktop) {
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        // No application display name: Qt would append it to every window title the window manager shows
        // ("Tarnivelo - Opções — Tarnivelo"), and each window's caption already names the program.
        // The menu entry's name: Wayland compositors find the icon and the entry of a window by it.
        QGuiApplication::setDesktopFileName(QStringLiteral("tarnivelo"));
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Tarnivelo"));
    std::optional<app::QtTranslations> qtTexts;
    if (desktop) {
        qtTexts.emplace(app::QtTranslations::systemFolder());
    }

    const std::unique_ptr<ui::MessageBoxes> boxes = makeMessageBoxes(desktop);
    QDBusConnection bus = QDBusConnection::sessionBus();

    if (verb == QLatin1String("historico")) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return app::RunHistoryCommand(rawArguments(argc, argv).mid(2),
                                      store::ResolveDataFolder(QCoreApplication::applicationDirPath()),
                                      QDateTime::currentDateTime(), out, err);
    }
    if (!verb.isEmpty()) {
        app::ControlClient client(bus);
        app::EntrySeams seams;
        seams.link = &client;
        seams.boxes = boxes.get();
        if (verb == QLatin1String("uninst")) {
            seams.dataFolder = store::ResolveDataFolder(QCoreApplication::applicationDirPath());
        }
        app::RunVerb(verb, seams);
        return 0;
    }

    const QString dataFolder = store::ResolveDataFolder(QCoreApplication::applicationDirPath());
    QDir::setCurrent(dataFolder);

    // The object is served before the name is taken, so that whoever sees the name finds the object too.
    monitor::ControlBus control(bus);
    control.registerObject();
    monitor::InstanceLock lock(bus);
    if (lock.acquire() == monitor::InstanceLock::Outcome::HeldElsewhere) {
        boxes->ShowError(QStringLiteral("Tarnivelo"), QStringLiteral("O Tarnivelo já se encontra em execução."));
        return 0;
    }

    const store::SystemClock clock;
    monitor::MonitorSeams seams;
    seams.dataFolder = dataFolder;
    seams.secretKeyPath = store::SecretBox::defaultKeyPath();
    seams.ask = [asker = boxes.get()](const QString& caption, const QString& question) {
        return asker->AskYesNo(caption, question);
    };
    seams.clock = &clock;
    monitor::Tfprincipal form(seams);
    app::DesktopWiring wiring(form, *boxes, clock);
    // Queued, so that a control message that closes the form is answered before the loop ends.
    QObject::connect(&form, &monitor::Tfprincipal::closed, application.get(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&form, &monitor::Tfprincipal::dataLineReady, &control, &monitor::ControlBus::publishDataLine);
    form.FormCreate();
    wiring.formCreated();

    control.setHandlers({
        .fechar = [&form] { form.tarnivelo_fechar(); },
        .ffechar = [&form] { form.tarnivelo_ffechar(); },
        .act = [&form] { form.tarnivelo_act(); },
        .dados = [&form](int param) { form.tarnivelo_dados(param); },
    });

    // Log-off and shutdown: the session manager's request, or a signal from whoever ends the session.
    monitor::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &monitor::TerminationSignals::received, &form,
                     [&form](int) { form.EndSession(); });
    // The session manager first asks whether the session may end: the meter agrees and changes nothing, since
    // the log-off may still be cancelled. Only when the session really ends does Qt quit the application.
    // The desktop's autostart entry starts the meter at each login; restored by the session manager as well, it
    // would start a second time, with Qt's "-session" argument taken for an errand.
    const auto stayOutOfRestore = [](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
    };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form, stayOutOfRestore);
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, &form, stayOutOfRestore);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &form, [&form] { form.EndSession(); });

    application->exec();
    control.clearHandlers();
    return 0;
}
