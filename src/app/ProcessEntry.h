#pragma once

#include "ui/MessageBoxes.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tarnivelo::app {

// The control messages a verb process sends to the running instance.
enum class ControlMessage { Fechar, Ffechar, Act };

// The running instance as a verb process sees it.
class InstanceLink {
public:
    virtual ~InstanceLink() = default;
    // False when there is no way to reach a running instance (no session bus).
    virtual bool reachable() = 0;
    // Delivers the message and returns once the instance has handled it (or could not be reached).
    virtual void send(ControlMessage message) = 0;
    // Whether an instance holds the instance lock now.
    virtual bool instanceExists() = 0;
};

// What a verb process needs besides the running instance.
struct EntrySeams {
    InstanceLink* link = nullptr;
    ui::MessageBoxes* boxes = nullptr;
    QString dataFolder;
    std::function<void(int ms)> sleep;                      // default: the thread sleeps
    std::function<bool(const QString& path)> removeFile;    // default: QFile::remove
    std::function<void(const QString& text)> reportProblem; // default: a line on standard error
};

// The first argument after the program name, with one leading "-" or "/" taken off; empty when there is none.
QString ReadVerb(const QStringList& arguments);

// Waits for the running instance to give up the instance lock: up to 10 looks, 1 s apart, ending at once when
// it is gone. True when it is gone.
bool WaitForInstanceToGo(InstanceLink& link, const std::function<void(int ms)>& sleep);

// Does the errand of `verb` ("fechar", "ffechar", "act", "uninst"; anything else does nothing). True when the
// process must exit now, which is whenever the verb is not empty.
bool RunVerb(const QString& verb, EntrySeams seams);

// The removal question of "uninst".
QString UninstallQuestion();
// Said on standard error by a verb when no instance can be reached.
QString UnreachableText();
// Said on standard error for a verb the program does not know; the process still ends with status 0.
QString UnknownVerbText(const QString& verb);

} // namespace tarnivelo::app
