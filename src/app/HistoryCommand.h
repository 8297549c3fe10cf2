#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace tarnivelo::app {

// "tarnivelo historico [horas|dias|meses] [--json]": the usage history as a table on the terminal (the days when
// no kind is named) or as JSON, read straight from the database in `dataFolder`, whether a meter is running or
// not. `arguments` are those after the verb. Returns the exit status: 0, or 1 with a one-line reason on `err`.
int RunHistoryCommand(const QStringList& arguments, const QString& dataFolder, const QDateTime& now, QTextStream& out,
                      QTextStream& err);

} // namespace tarnivelo::app
