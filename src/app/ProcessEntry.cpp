/*
 * Runs the short errand of a process started with a verb: it passes a message to the running
 * instance, waits for that instance to go, and for "uninst" offers to delete its files. ReadVerb
 * extracts the verb and RunVerb does the rest, reaching everything outside through EntrySeams. The
 * link must be set for any known verb, and the boxes for "uninst", since neither has a default.
 */
#include "app/ProcessEntry.h"

#include "store/ConnectionLog.h"
#include "store/SettingsFile.h"

#include <QFile>
#include <QTextStream>
#include <QThread>

#include <optional>

namespace tarnivelo::app {

namespace {

// Ten looks with a pause of 1000 ms after each failed one bound the wait to about 10 s.
constexpr int kWaitAttempts = 10;
constexpr int kWaitStepMs = 1000;

// Verbs are compared exactly, case included; no value means the verb is unknown.
std::optional<ControlMessage> messageOf(const QString& verb)
{
    if (verb == QLatin1String("fechar")) {
        return ControlMessage::Fechar;
    }
    if (verb == QLatin1String("ffechar") || verb == QLatin1String("uninst")) {
        // The uninstaller must not be held up by the close question.
        return ControlMessage::Ffechar;
    }
    if (verb == QLatin1String("act")) {
        return ControlMessage::Act;
    }
    return std::nullopt;
}

// Fills only what the caller left unset. RunVerb holds its seams by value, so the caller's own
// stay as they were.
void fillDefaults(EntrySeams& seams)
{
    if (!seams.sleep) {
        seams.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    }
    if (!seams.removeFile) {
        seams.removeFile = [](const QString& path) { return QFile::remove(path); };
    }
    if (!seams.reportProblem) {
        seams.reportProblem = [](const QString& text) { QTextStream(stderr) << text << Qt::endl; };
    }
}

} // namespace

QString ReadVerb(const QStringList& arguments)
{
    if (arguments.size() < 2) {
        return {};
    }
    QString verb = arguments.at(1);
    // Only one mark is taken off: "-act" becomes "act", but "--act" becomes "-act", which is
    // unknown.
    if (verb.startsWith(QLatin1Char('-')) || verb.startsWith(QLatin1Char('/'))) {
        verb.remove(0, 1);
    }
    return verb;
}

bool WaitForInstanceToGo(InstanceLink& link, const std::function<void(int ms)>& sleep)
{
    for (int attempt = 0; attempt < kWaitAttempts; ++attempt) {
        // The look comes before the pause, so an instance already gone costs no wait.
        if (!link.instanceExists()) {
            return true;
        }
        sleep(kWaitStepMs);
    }
    return false;
}

bool RunVerb(const QString& verb, EntrySeams seams)
{
    if (verb.isEmpty()) {
        return false;
    }
    fillDefaults(seams);
    const std::optional<ControlMessage> message = messageOf(verb);
    // An unknown verb ends here, before the link is touched.
    if (!message) {
        seams.reportProblem(UnknownVerbText(verb));
        return true;
    }
    InstanceLink& link = *seams.link;

    if (link.reachable()) {
        link.send(*message);
        // The result is not kept, because "uninst" looks at the lock again before it offers to
        // delete anything.
        WaitForInstanceToGo(link, seams.sleep);
    } else {
        seams.reportProblem(UnreachableText());
    }

    // Without a bus the lock file still tells whether an instance runs: its files are left alone then.
    if (verb == QLatin1String("uninst") && !link.instanceExists()) {
        if (seams.boxes->AskYesNo(QStringLiteral("Tarnivelo"), UninstallQuestion())) {
            // Whether each removal succeeded is not checked, so a file that is already absent does
            // not stop the other from being removed.
            seams.removeFile(seams.dataFolder + u'/' + store::ConnectionLog::fileName());
            seams.removeFile(seams.dataFolder + u'/' + store::SettingsFile::fileName());
        }
    }
    return true;
}

QString UninstallQuestion()
{
    return QStringLiteral("Deseja remover os ficheiros de configuração e registo de ligações?");
}

QString UnknownVerbText(const QString& verb)
{
    return QStringLiteral("Tarnivelo: comando desconhecido \"%1\"; os comandos são fechar, ffechar, act, uninst.")
        .arg(verb);
}

QString UnreachableText()
{
    return QStringLiteral("Tarnivelo: não é possível contactar a instância em execução (não há barramento de "
                          "sessão D-Bus).");
}

} // namespace tarnivelo::app
