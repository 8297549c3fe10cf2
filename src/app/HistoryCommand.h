#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace tarnivelo::app {

// "tarnivelo historico [horas|dias|meses|redes|aplicacoes] [--rede NOME] [--json]": the usage history as a table on
// the terminal (the days when no kind is named) or as JSON, read straight from the database in `dataFolder`, whether
// a meter is running or not: of every network summed, or of the one `--rede` names as the user sees it ("(sem
// nome)" for the usage written before networks were recorded); "redes" is each network's month in progress, the
// busiest first; "aplicacoes" the applications of today, of the accounting month in progress and of the one before,
// each period the busiest first and "Outro tráfego" last. The terminal's user is the machine's: the applications
// are theirs to see.
// `arguments` are those after the verb. Returns the exit status: 0, or 1 with a one-line reason on `err`.
int RunHistoryCommand(const QStringList& arguments, const QString& dataFolder, const QDateTime& now, QTextStream& out,
                      QTextStream& err);

} // namespace tarnivelo::app
