#pragma once

#include <QString>

#include <optional>

namespace tarnivelo::store {

// The variable's value; empty when it is unset or empty.
QString EnvironmentVariable(const QString& name);
// The first of TMPDIR, TMP, TEMP that names an existing folder, else /tmp; absolute, ending with "/".
QString TempFolder();
// Splits the command line into words as a shell would (quotes respected, no shell run) and starts the program
// detached in `workingFolder`, without waiting. True when the process started.
bool RunCommandLine(const QString& commandLine, const QString& workingFolder);
// The whole file, Windows-1252, its lines joined by CR LF with none after the last; empty when unreadable.
std::optional<QString> ReadTextFile(const QString& path);
// A text resource compiled into the program, each byte one Windows-1252 character.
std::optional<QString> ReadResourceText(const QString& name);

} // namespace tarnivelo::store
