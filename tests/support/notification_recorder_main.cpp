// The recording notification service as a program of its own, for tests that run the real meter:
//   tests_notification_recorder --out FILE [--invoke-default]
// It claims org.freedesktop.Notifications on the session bus (DBUS_SESSION_BUS_ADDRESS), prints "ready" once
// the name is its own, appends one JSON object a line to FILE for every Notify, and ends on SIGTERM or SIGINT.
// With --invoke-default it also answers each notification, a moment later, as a user clicking it would.
#include "support/NotificationRecorder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("File the notifications are appended to."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption invoke(QStringLiteral("invoke-default"),
                                    QStringLiteral("Invoke each notification's default action."));
    parser.addOption(out);
    parser.addOption(invoke);
    parser.addHelpOption();
    parser.process(app);
    if (!parser.isSet(out)) {
        std::fprintf(stderr, "tests_notification_recorder: --out FILE is required\n");
        return 2;
    }

    // The signal only writes a byte; the event loop ends the program in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    QFile file(parser.value(out));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "tests_notification_recorder: cannot open %s\n", qPrintable(file.fileName()));
        return 1;
    }
    tarnivelo::testing::NotificationRecorder recorder(QDBusConnection::sessionBus());
    if (!recorder.start()) {
        std::fprintf(stderr, "tests_notification_recorder: cannot claim org.freedesktop.Notifications\n");
        return 1;
    }
    const bool invokeDefault = parser.isSet(invoke);
    recorder.setOnNotify([&](const tarnivelo::testing::RecordedNotification& notification) {
        file.write(QJsonDocument(notification.toJson()).toJson(QJsonDocument::Compact) + '\n');
        file.flush();
        if (invokeDefault) {
            const uint id = notification.id;
            QTimer::singleShot(200, &recorder,
                               [&recorder, id] { recorder.invokeAction(id, QStringLiteral("default")); });
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
