/*
 * Turns the words typed after the verb into one query on the history database and writes the
 * answer as aligned text or as JSON. RunHistoryCommand checks all the arguments first, then opens
 * the database read-only, fills one list of net::HistoryLists, and picks the printer by which list
 * was set. The print functions build rows of strings with the heads as the first row and leave
 * widths and padding to printColumns. Heads and figures are matched by position alone, so a column
 * added to one must be added to the other in the same place.
 */
#include "app/HistoryCommand.h"

#include "net/StatusDocuments.h"
#include "rules/Formatting.h"
#include "rules/HourSplit.h"
#include "store/HistoryDatabase.h"
#include "store/NetworkShares.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace tarnivelo::app {

namespace {

// Hours, Days and Months share printTable, which needs the value to choose the date format and the
// cost head; the other two have printers of their own.
enum class Kind { Hours, Days, Months, Networks, Applications };

// The heads of `names`; where a period set not to count makes the counted traffic differ from all of it, each
// named with its kind, those of all the traffic after them.
QStringList kindHeads(const QStringList& names, bool both)
{
    if (!both) {
        return names;
    }
    // With Download and Upload the result is four heads: both counted ones, then both of all the
    // traffic. The callers append their figures in that same order.
    QStringList heads;
    for (const bool counted : {true, false}) {
        for (const QString& name : names) {
            heads << store::KindName(name, counted);
        }
    }
    return heads;
}

// The first line is the heads. The first column reads from the left, the figures from the right.
void printColumns(const QList<QStringList>& lines, QTextStream& out)
{
    // The first line must exist and be the longest, since it alone sets how many widths there are.
    // The callers put the heads there, so a table without rows still prints its heads.
    QList<qsizetype> widths(lines.first().size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    for (const QStringList& line : lines) {
        QStringList cells;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // A cell is padded but never cut, as the width is that of the longest cell in its
            // column. The last column is padded on its left and so leaves no trailing blanks.
            cells << (i == 0 ? line[i].leftJustified(widths[i]) : line[i].rightJustified(widths[i]));
        }
        out << cells.join(QStringLiteral("  ")) << '\n';
    }
}

QString duration(qint64 seconds)
{
    // The cast to an unsigned type would turn -1 into 4294967295 seconds, so a negative length is
    // shown as zero.
    return rules::FormatDuration(static_cast<quint32>(std::max<qint64>(0, seconds)));
}

// `oneNetwork`: a month of one network costs its time alone, since the traffic tariff prices the whole month.
void printTable(const QList<store::HistoryRow>& rows, Kind kind, bool oneNetwork, QTextStream& out)
{
    // The counted traffic, and beside it all the traffic where a period set not to count makes them differ.
    const bool both = store::CountedDiffers(rows);
    // Three fixed heads and six of traffic make 9 columns, or 15 when all the traffic stands
    // beside the counted one.
    QList<QStringList> lines{
        QStringList{QStringLiteral("Início"), QStringLiteral("Duração"),
                    store::CostName(kind == Kind::Months && !oneNetwork)} +
        kindHeads({QStringLiteral("Download"), QStringLiteral("Upload"), QStringLiteral("Down. nac."),
                   QStringLiteral("Up. nac."), QStringLiteral("Down. int."), QStringLiteral("Up. int.")},
                  both)};
    bool estimated = false;
    for (const store::HistoryRow& row : rows) {
        const QDateTime local = row.start.toLocalTime();
        // An hour is shown on the local clock with the mark for a repeated hour. Days and months
        // print the stored date unconverted, because a change of time zone could move a midnight
        // to the day before.
        QString start = kind == Kind::Hours
                            ? local.toString(QStringLiteral("dd-MM-yyyy hh:mm")) + rules::RepeatedHourMark(local)
                            : row.start.date().toString(QStringLiteral("dd-MM-yyyy"));
        // The star ties the row to the footnote, which is written once under the table and only if
        // some row carries it.
        if (row.estimated) {
            start += QLatin1Char('*');
            estimated = true;
        }
        QStringList line{start, duration(row.amount.seconds), rules::FormatMoney(row.amount.cost)};
        for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
            line << rules::FormatBytes(row.amount.counted[i]);
        }
        // The test of `both` inside the condition skips the loop altogether, which keeps the row
        // as long as the heads.
        for (int i = 0; both && i < rules::TrafficCounters::Count; ++i) {
            line << rules::FormatBytes(row.amount.all[i]);
        }
        lines << line;
    }
    printColumns(lines, out);
    if (estimated) {
        out << QStringLiteral("* estimado a partir do registo de ligações") << '\n';
    }
}

// The month in progress of each network, the busiest first; its share is of every byte of the month.
void printNetworks(const QList<store::NetworkUsage>& networks, QTextStream& out)
{
    // One network whose figures differ is enough to give every row the extra columns, so that all
    // rows keep the same length.
    const bool both = std::any_of(networks.cbegin(), networks.cend(), [](const store::NetworkUsage& usage) {
        return usage.month.counted != usage.month.all;
    });
    QList<QStringList> lines{QStringList{QStringLiteral("Rede"), QStringLiteral("Duração"), store::CostName(false)} +
                             kindHeads({QStringLiteral("Download"), QStringLiteral("Upload")}, both) +
                             QStringList{QStringLiteral("% do tráfego")}};
    // Shares are read by the index of the network, so the list must keep its order between this
    // call and the loop.
    const QList<int> shares = store::MonthShares(networks);
    for (qsizetype i = 0; i < networks.size(); ++i) {
        const store::NetworkUsage& usage = networks[i];
        QStringList line{store::NetworkName(usage.network), duration(usage.month.seconds),
                         rules::FormatMoney(usage.month.cost), rules::FormatBytes(usage.month.counted.download),
                         rules::FormatBytes(usage.month.counted.upload)};
        if (both) {
            line << rules::FormatBytes(usage.month.all.download) << rules::FormatBytes(usage.month.all.upload);
        }
        // Shares come in tenths of a percent: 333 is printed as 33.3%.
        line << QString::number(shares[i] / 10.0, 'f', 1) + QLatin1Char('%');
        lines << line;
    }
    printColumns(lines, out);
}

// Each period's applications, the busiest first and the rest last, with their share of the period's traffic.
void printApplications(const net::HistoryLists::Applications& periods, const QDate& today, QTextStream& out)
{
    // The lists are held by reference, not copied; they belong to `periods`, which outlives this
    // array.
    const struct {
        QString title;
        const QList<store::ApplicationUsage>& applications;
    } sections[] = {
        {QStringLiteral("Hoje (%1)").arg(today.toString(QStringLiteral("dd-MM-yyyy"))), periods.today},
        {QStringLiteral("Mês em curso"), periods.month},
        {QStringLiteral("Mês anterior"), periods.lastMonth},
    };
    bool first = true;
    for (const auto& section : sections) {
        if (!first) {
            out << '\n';
        }
        first = false;
        out << section.title << '\n';
        // Decided for each period by itself, so today may have 4 columns while the month has 6. An
        // empty period gives false and prints its title and heads alone.
        const bool both = std::any_of(section.applications.cbegin(), section.applications.cend(),
                                      [](const store::ApplicationUsage& usage) { return usage.counted != usage.all; });
        QList<QStringList> lines{QStringList{QStringLiteral("Aplicação")} +
                                 kindHeads({QStringLiteral("Download"), QStringLiteral("Upload")}, both) +
                                 QStringList{QStringLiteral("% do tráfego")}};
        const QList<int> shares = store::ApplicationShares(section.applications);
        for (qsizetype i = 0; i < section.applications.size(); ++i) {
            const store::ApplicationUsage& usage = section.applications[i];
            QStringList line{store::ApplicationName(usage), rules::FormatBytes(usage.counted.download),
                             rules::FormatBytes(usage.counted.upload)};
            if (both) {
                line << rules::FormatBytes(usage.all.download) << rules::FormatBytes(usage.all.upload);
            }
            line << QString::number(shares[i] / 10.0, 'f', 1) + QLatin1Char('%');
            lines << line;
        }
        printColumns(lines, out);
    }
}

} // namespace

int RunHistoryCommand(const QStringList& arguments, const QString& dataFolder, const QDateTime& now, QTextStream& out,
                      QTextStream& err)
{
    // Gives back the exit status, so that `return fail(...)` both reports the reason and ends the
    // command.
    const auto fail = [&err](const QString& reason) {
        err << QStringLiteral("tarnivelo historico: ") << reason << '\n';
        return 1;
    };
    // Stays in force when no kind is named. If several are named the last one wins: "horas meses"
    // shows the months.
    Kind kind = Kind::Days;
    bool json = false;
    std::optional<QString> network;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--json")) {
            json = true;
        } else if (argument == QLatin1String("--rede")) {
            if (i + 1 == arguments.size()) {
                return fail(QStringLiteral("falta o nome da rede depois de \"--rede\""));
            }
            // The next argument is taken as the name whatever it looks like, and the index moves
            // past it so that it is not read again as an option.
            network = arguments[++i];
        } else if (argument == QLatin1String("horas")) {
            kind = Kind::Hours;
        } else if (argument == QLatin1String("dias")) {
            kind = Kind::Days;
        } else if (argument == QLatin1String("meses")) {
            kind = Kind::Months;
        } else if (argument == QLatin1String("redes")) {
            kind = Kind::Networks;
        } else if (argument == QLatin1String("aplicacoes")) {
            kind = Kind::Applications;
        } else {
            return fail(QStringLiteral("argumento desconhecido \"%1\" (horas, dias, meses, redes, aplicacoes, --rede "
                                       "NOME, --json)")
                            .arg(argument));
        }
    }
    // Each network's share is of the whole month: one network alone would always be all of it.
    if (kind == Kind::Networks && network) {
        // Tested after the loop, so the refusal does not depend on which of the two words came
        // first.
        return fail(QStringLiteral(
            "\"redes\" mostra todas as redes; \"--rede\" escolhe uma para horas, dias, meses ou aplicacoes"));
    }

    const QString path = dataFolder + QLatin1Char('/') + store::HistoryDatabase::fileName();
    // Looked at before opening, so that a history not yet begun gets its own message instead of a
    // read error.
    if (!QFileInfo::exists(path)) {
        return fail(QStringLiteral("ainda não existe histórico em \"%1\"").arg(path));
    }
    store::HistoryDatabase db(path);
    if (!db.openReadOnly()) {
        // A database opened only for reading is not upgraded here; the message sends the user to
        // the program's next start for that.
        if (db.olderVersion()) {
            return fail(QStringLiteral("o histórico \"%1\" é de uma versão anterior e é actualizado quando o Tarnivelo "
                                       "voltar a iniciar")
                            .arg(path));
        }
        return fail(QStringLiteral("não foi possível ler \"%1\": %2").arg(path, db.error()));
    }
    store::NetworkScope scope;
    if (network) {
        scope = store::NetworkScope::One(store::NetworkOfName(*network));
        // Without this look a mistyped name would be queried like a real one instead of being
        // reported.
        if (!store::NetworkListed(db.networks(), scope.network)) {
            return fail(QStringLiteral("a rede \"%1\" não consta do histórico").arg(*network));
        }
    }
    const qint64 nowSecs = now.toSecsSinceEpoch();
    net::HistoryLists lists;
    lists.oneNetwork = network.has_value();
    switch (kind) {
    case Kind::Hours: lists.hours = db.hours(nowSecs - 48 * 3600, scope); break;
    // Going back 59 days makes 60 with today: on 1 March 2023 the first day is 1 January.
    case Kind::Days: lists.days = db.days(now.date().addDays(-59), scope); break;
    case Kind::Months: lists.months = db.months(24, scope); break;
    // Takes no scope, which is why `--rede` was refused for this kind above.
    case Kind::Networks: lists.networks = db.networks(); break;
    case Kind::Applications: lists.applications = net::ApplicationPeriods(db, now, scope); break;
    }
    if (json) {
        out << QString::fromUtf8(net::HistoryJson(lists));
    } else if (lists.networks) {
        printNetworks(*lists.networks, out);
    } else if (lists.applications) {
        printApplications(*lists.applications, now.date(), out);
    } else {
        // Neither networks nor applications were set, so the switch filled one of these three; the
        // months are dereferenced only when the other two are empty.
        printTable(lists.hours ? *lists.hours : lists.days ? *lists.days : *lists.months, kind, lists.oneNetwork, out);
    }
    // QTextStream buffers what it is given; the flush hands it on before the status is returned.
    out.flush();
    return 0;
}

} // namespace tarnivelo::app
