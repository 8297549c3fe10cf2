#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnivelo::store {

// The variable's value; empty when it is unset or empty.
QString EnvironmentVariable(const QString& name);
// The first of TMPDIR, TMP, TEMP that names an existing folder, else /tmp; absolute, ending with "/".
QString TempFolder();
// The words of a command line as a POSIX shell splits them: blanks separate, single quotes keep everything,
// double quotes keep everything but backslash escapes, a backslash outside quotes keeps the next character.
// Nothing is expanded. Empty when a quote is left open.
std::optional<QStringList> SplitCommandLine(const QString& commandLine);
// Splits the command line into words as a shell would (quotes respected, no shell run) and starts the program
// detached in `workingFolder`, without waiting. True when the process started.
[[nodiscard]] bool RunCommandLine(const QString& commandLine, const QString& workingFolder);
// The whole file, Windows-1252, its lines joined by CR LF with none after the last; empty when unreadable.
std::optional<QString> ReadTextFile(const QString& path);
// A text resource compiled into the program, each byte one Windows-1252 character.
std::optional<QString> ReadResourceText(const QString& name);

} // namespace tarnivelo::store
