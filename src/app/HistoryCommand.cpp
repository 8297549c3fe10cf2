#include "app/HistoryCommand.h"

#include "net/StatusDocuments.h"
#include "rules/Formatting.h"
#include "rules/HourSplit.h"
#include "store/HistoryDatabase.h"

#include <QFileInfo>

#include <algorithm>

namespace tarnivelo::app {

namespace {

enum class Kind { Hours, Days, Months };

void printTable(const QList<store::HistoryRow>& rows, Kind kind, QTextStream& out)
{
    const QStringList counters{QStringLiteral("Download"), QStringLiteral("Upload"),     QStringLiteral("Down. nac."),
                               QStringLiteral("Up. nac."), QStringLiteral("Down. int."), QStringLiteral("Up. int.")};
    // The counted traffic, and beside it all the traffic where a period set not to count makes them differ.
    const bool both = store::CountedDiffers(rows);
    QStringList heads{QStringLiteral("Início"), QStringLiteral("Duração"), store::CostName(kind == Kind::Months)};
    for (const QString& name : counters) {
        heads << (both ? store::KindName(name, true) : name);
    }
    if (both) {
        for (const QString& name : counters) {
            heads << store::KindName(name, false);
        }
    }
    QList<QStringList> lines{heads};
    bool estimated = false;
    for (const store::HistoryRow& row : rows) {
        const QDateTime local = row.start.toLocalTime();
        QString start = kind == Kind::Hours
                            ? local.toString(QStringLiteral("dd-MM-yyyy hh:mm")) + rules::RepeatedHourMark(local)
                            : row.start.date().toString(QStringLiteral("dd-MM-yyyy"));
        if (row.estimated) {
            start += QLatin1Char('*');
            estimated = true;
        }
        QStringList line{start, rules::FormatDuration(static_cast<quint32>(std::max<qint64>(0, row.amount.seconds))),
                         rules::FormatMoney(row.amount.cost)};
        for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
            line << rules::FormatBytes(row.amount.counted[i]);
        }
        for (int i = 0; both && i < rules::TrafficCounters::Count; ++i) {
            line << rules::FormatBytes(row.amount.all[i]);
        }
        lines << line;
    }
    QList<qsizetype> widths(heads.size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    for (const QStringList& line : lines) {
        QStringList cells;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // The start reads from the left, the figures from the right.
            cells << (i == 0 ? line[i].leftJustified(widths[i]) : line[i].rightJustified(widths[i]));
        }
        out << cells.join(QStringLiteral("  ")) << '\n';
    }
    if (estimated) {
        out << QStringLiteral("* estimado a partir do registo de ligações") << '\n';
    }
}

} // namespace

int RunHistoryCommand(const QStringList& arguments, const QString& dataFolder, const QDateTime& now, QTextStream& out,
                      QTextStream& err)
{
    Kind kind = Kind::Days;
    bool json = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--json")) {
            json = true;
        } else if (argument == QLatin1String("horas")) {
            kind = Kind::Hours;
        } else if (argument == QLatin1String("dias")) {
            kind = Kind::Days;
        } else if (argument == QLatin1String("meses")) {
            kind = Kind::Months;
        } else {
            err << QStringLiteral("tarnivelo historico: argumento desconhecido \"%1\" (horas, dias, meses, --json)")
                       .arg(argument)
                << '\n';
            return 1;
        }
    }

    const QString path = dataFolder + QLatin1Char('/') + store::HistoryDatabase::fileName();
    if (!QFileInfo::exists(path)) {
        err << QStringLiteral("tarnivelo historico: ainda não existe histórico em \"%1\"").arg(path) << '\n';
        return 1;
    }
    store::HistoryDatabase db(path);
    if (!db.openReadOnly()) {
        err << QStringLiteral("tarnivelo historico: não foi possível ler \"%1\": %2").arg(path, db.error()) << '\n';
        return 1;
    }
    const qint64 nowSecs = now.toSecsSinceEpoch();
    net::HistoryLists lists;
    switch (kind) {
    case Kind::Hours: lists.hours = db.hours(nowSecs - 48 * 3600); break;
    case Kind::Days: lists.days = db.days(now.date().addDays(-59)); break;
    case Kind::Months: lists.months = db.months(24); break;
    }
    if (json) {
        out << QString::fromUtf8(net::HistoryJson(lists));
    } else {
        printTable(lists.hours ? *lists.hours : lists.days ? *lists.days : *lists.months, kind, out);
    }
    out.flush();
    return 0;
}

} // namespace tarnivelo::app
