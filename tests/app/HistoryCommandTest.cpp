/*
 * Writes small histories into temporary folders, runs the history command on them in-process and
 * compares status, output and error text. The fill helpers write fixed rows, and run() takes 20
 * March 2025 as the present unless told otherwise. Tables are cut into cells at runs of blanks and
 * JSON is parsed, so both forms can be checked against the same rows. A history has to be written
 * before the command runs, as an absent one is a failure. One test also hands the database to the
 * window, to compare its headings and figures with the terminal's.
 */
#include "app/HistoryCommand.h"

#include "store/HistoryDatabase.h"
#include "support/LocalZone.h"
#include "ui/Tfhistorico.h"
#include "ui/historico/HistoricoFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnivelo;

namespace {

struct Outcome {
    // Neither of the results the tests expect, 0 and 1, so an outcome that was never filled in
    // cannot pass for one.
    int status = -1;
    QString out;
    QString err;
};

// The default time lies on the last day the fill helpers write, which makes that day "today" and
// March the current month. Change it together with their dates.
Outcome run(const QStringList& arguments, const QString& folder,
            const QDateTime& now = QDateTime(QDate(2025, 3, 20), QTime(12, 30)))
{
    Outcome o;
    QTextStream out(&o.out);
    QTextStream err(&o.err);
    o.status = app::RunHistoryCommand(arguments, folder, now, out, err);
    out.flush();
    err.flush();
    return o;
}

// A history with two accounting months: an estimated day in February, and two measured days in March.
void fill(const QString& folder)
{
    store::HistoryDatabase db(folder + QStringLiteral("/historico.db"));
    // A failed ASSERT leaves only this helper and marks the test as failed; the calling test still
    // goes on with whatever was written.
    ASSERT_NE(db.open(QDate(2025, 3, 20)), store::HistoryDatabase::Opened::Failed);
    rules::UsageAmount a;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, printed as 01:02:05. The cost needs a
    // thousands separator and a second decimal: 1 234.50.
    a.seconds = 3725;
    a.cost = 1234.5;
    // Download comes first and upload second. With all equal to counted, no traffic falls outside
    // what counts.
    a.counted = {1048576, 2048, 0, 0, 0, 0};
    a.all = a.counted;
    store::HistoryBatch batch;
    batch.sequence = 1;
    // The last argument marks the row as estimated, which the tables show as a star after the
    // date.
    batch.add(QDateTime(QDate(2025, 2, 27), QTime(9, 0)).toSecsSinceEpoch(), QDate(2025, 2, 27), a, {}, true);
    // Ends the first accounting month between the February row and the March rows merged below. No
    // date is given, and the second month is then listed from its first day of use, 19-03-2025;
    // fillNetworks closes with a date and gets 01-03-2025.
    batch.closes = 1;
    store::HistoryBatch march;
    march.add(QDateTime(QDate(2025, 3, 19), QTime(23, 0)).toSecsSinceEpoch(), QDate(2025, 3, 19), a, {});
    march.add(QDateTime(QDate(2025, 3, 20), QTime(11, 0)).toSecsSinceEpoch(), QDate(2025, 3, 20), a, {});
    batch.merge(march);
    ASSERT_TRUE(db.apply(batch));
}

// February on rows of no named network (before networks were recorded), reset on 1 March; then in March "Casa"
// with 4 MB and "Café Móvel" with 1 MB.
void fillNetworks(const QString& folder)
{
    store::HistoryDatabase db(folder + QStringLiteral("/historico.db"));
    ASSERT_NE(db.open(QDate(2025, 3, 20)), store::HistoryDatabase::Opened::Failed);
    // Counted and total traffic are made equal, so these tests do not depend on which of the two a
    // figure is taken from.
    const auto amount = [](qint64 seconds, double cost, qint64 download, qint64 upload) {
        rules::UsageAmount a;
        a.seconds = seconds;
        a.cost = cost;
        a.counted = {download, upload, 0, 0, 0, 0};
        a.all = a.counted;
        return a;
    };
    store::HistoryBatch batch;
    batch.sequence = 1;
    batch.add(QDateTime(QDate(2025, 2, 27), QTime(9, 0)).toSecsSinceEpoch(), QDate(2025, 2, 27),
              amount(600, 0.25, 2048, 0), {});
    // The place of this call matters: rows added before it belong to the month that ends, rows
    // added after it to the month that starts on 1 March.
    batch.close(QDate(2025, 3, 1));
    batch.add(QDateTime(QDate(2025, 3, 19), QTime(23, 0)).toSecsSinceEpoch(), QDate(2025, 3, 19),
              amount(3725, 1234.5, 3 * 1048576, 1048576), QStringLiteral("Casa"));
    // 786432 and 262144 bytes are 768 KB and 256 KB, 1 MB together. Beside the 4 MB of "Casa" that
    // makes 1/5 of the month, or 20.0%.
    batch.add(QDateTime(QDate(2025, 3, 20), QTime(11, 0)).toSecsSinceEpoch(), QDate(2025, 3, 20),
              amount(60, 0.5, 786432, 262144), QStringLiteral("Café Móvel"));
    ASSERT_TRUE(db.apply(batch));
}

// The program's KB is 1024 bytes, so 10 * K prints as 10.00 KB.
constexpr qint64 K = 1024;

// Applications over two accounting months, reset on 1 March. February: 10 KB on no named network, 6 KB of it
// Firefox's. 19 March, on "Casa": 30 KB down and 10 KB up, Firefox 10 KB and 5 KB, Steam 20 KB down. Today, 20
// March: "Casa" 20 KB down, 15 KB of it Firefox's; "Café Móvel" 10 KB down, 5 KB of it "spotify"'s, an application
// without a desktop entry, known by its cgroup's name.
void fillApplications(const QString& folder)
{
    store::HistoryDatabase db(folder + QStringLiteral("/historico.db"));
    ASSERT_NE(db.open(QDate(2025, 3, 20)), store::HistoryDatabase::Opened::Failed);
    const auto amount = [](qint64 download, qint64 upload) {
        rules::UsageAmount a;
        a.seconds = 60;
        a.counted = {download, upload, 0, 0, 0, 0};
        a.all = a.counted;
        return a;
    };
    // Rows of one day share the hour 09:00 and differ only by network and application.
    const auto hour = [](const QDate& day) { return QDateTime(day, QTime(9, 0)).toSecsSinceEpoch(); };
    const QString casa = QStringLiteral("Casa");
    const QString cafe = QStringLiteral("Café Móvel");
    const QDate february(2025, 2, 27), yesterday(2025, 3, 19), today(2025, 3, 20);
    store::HistoryBatch batch;
    batch.sequence = 1;
    // Maps an application's key to its shown name and its icon, which may be an icon name or a
    // path. "spotify" has no entry on purpose: it has to appear under its key, with an empty icon.
    batch.labels.insert(QStringLiteral("firefox"), {QStringLiteral("Firefox"), QStringLiteral("firefox")});
    batch.labels.insert(QStringLiteral("steam"), {QStringLiteral("Steam"), QStringLiteral("/opt/steam.png")});
    batch.add(hour(february), february, amount(10 * K, 0), {});
    // Application traffic is a part of the network row above, not an addition to it. February
    // therefore stays at 10 KB: 6 KB for Firefox and 4 KB that no application accounts for.
    batch.addApplication(hour(february), february, amount(6 * K, 0), {}, QStringLiteral("firefox"));
    batch.close(QDate(2025, 3, 1));
    batch.add(hour(yesterday), yesterday, amount(30 * K, 10 * K), casa);
    batch.addApplication(hour(yesterday), yesterday, amount(10 * K, 5 * K), casa, QStringLiteral("firefox"));
    // Together with Firefox this uses up the 30 KB of download, while 5 of the 10 KB of upload
    // stay unassigned. The remainder is thus worked out for each direction by itself.
    batch.addApplication(hour(yesterday), yesterday, amount(20 * K, 0), casa, QStringLiteral("steam"));
    batch.add(hour(today), today, amount(20 * K, 0), casa);
    batch.addApplication(hour(today), today, amount(15 * K, 0), casa, QStringLiteral("firefox"));
    batch.add(hour(today), today, amount(10 * K, 0), cafe);
    batch.addApplication(hour(today), today, amount(5 * K, 0), cafe, QStringLiteral("spotify"));
    ASSERT_TRUE(db.apply(batch));
}

// The cells of each line of a table: two blanks or more apart, as a name or a figure holds one at most.
QList<QStringList> cells(const QString& table)
{
    // Empty lines are dropped, so blank lines between tables do not matter. An empty cell inside a
    // line would vanish and move the later ones to the left, so this suits only tables with every
    // cell filled.
    QList<QStringList> lines;
    for (const QString& line : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines << line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
    }
    return lines;
}

} // namespace

TEST(HistoryCommand, TablesOfHoursDaysAndMonths)
{
    QTemporaryDir dir;
    fill(dir.path());
    // No argument means the same as "dias". The estimated February day appears among days and
    // months, but not among the hours.
    const struct {
        QStringList arguments;
        QStringList firstCells; // the start column of each row after the heading
    } cases[] = {
        {{}, {"27-02-2025*", "19-03-2025", "20-03-2025"}},
        {{"dias"}, {"27-02-2025*", "19-03-2025", "20-03-2025"}},
        {{"horas"}, {"19-03-2025 23:00", "20-03-2025 11:00"}},
        {{"meses"}, {"27-02-2025*", "19-03-2025"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome o = run(c.arguments, dir.path());
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.err.isEmpty());
        QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.takeFirst().startsWith(QStringLiteral("Início")));
        // The estimated day is the oldest, so the first row tells whether the footnote is due. It
        // is taken off before the rows are compared; a footnote printed without need would stay in
        // the list and fail the comparison.
        if (c.firstCells.first().endsWith(QLatin1Char('*'))) {
            EXPECT_EQ(lines.takeLast(), QStringLiteral("* estimado a partir do registo de ligações"));
        }
        QStringList firsts;
        for (const QString& line : lines) {
            firsts << line.section(QStringLiteral("  "), 0, 0).trimmed();
        }
        EXPECT_EQ(firsts, c.firstCells);
    }
    // One day's row: its duration, its cost and its bytes, as the program formats them.
    const Outcome days = run({}, dir.path());
    const QString row = days.out.split(QLatin1Char('\n')).at(2);
    EXPECT_TRUE(row.contains(QStringLiteral("01:02:05"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("1 234.50"))) << row.toStdString();
}

TEST(HistoryCommand, JsonCarriesTheListAsked)
{
    QTemporaryDir dir;
    fill(dir.path());
    const Outcome o = run({QStringLiteral("meses"), QStringLiteral("--json")}, dir.path());
    ASSERT_EQ(o.status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(o.out.toUtf8()).object();
    // Only the list asked for is in the document, not an empty list for the others.
    EXPECT_FALSE(doc.contains(QStringLiteral("days")));
    const QJsonArray months = doc[QStringLiteral("months")].toArray();
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].toObject()[QStringLiteral("start")].toString(), QStringLiteral("2025-02-27"));
    EXPECT_TRUE(months[0].toObject()[QStringLiteral("estimated")].toBool());
    // The two March days added up: 2 × 3725 seconds, and below 2 × 1 MB of download.
    EXPECT_EQ(months[1].toObject()[QStringLiteral("durationSeconds")].toInteger(), 7450);
    EXPECT_EQ(months[1].toObject()[QStringLiteral("counted")].toObject()[QStringLiteral("download")].toInteger(),
              2 * 1048576);
}

// The night the clocks go back in Lisbon: the two hours that start at 01:00 read apart, in the table by the mark
// of the second, in JSON by their offsets from UTC.
TEST(HistoryCommand, TheHourRepeatedWhenTheClocksGoBackReadsApart)
{
    // Has to come before any local time is formed, as the expected texts depend on the zone.
    testsupport::LocalZone lisbon("Europe/Lisbon");
    QTemporaryDir dir;
    // Given in UTC because 01:00 local time occurs twice that night and would not name one moment.
    // Lisbon is still one hour ahead of UTC here.
    const QDateTime midnightUtc(QDate(2026, 10, 24), QTime(23, 0), Qt::UTC); // 00:00 in Lisbon
    {
        // The inner block ends the database object before the command opens the same file.
        store::HistoryDatabase db(dir.filePath(QStringLiteral("historico.db")));
        ASSERT_NE(db.open(QDate(2026, 10, 25)), store::HistoryDatabase::Opened::Failed);
        store::HistoryBatch batch;
        batch.sequence = 1;
        rules::UsageAmount a;
        a.seconds = 60;
        // Steps of 3600 seconds in absolute time: 23:00, 00:00 and 01:00 UTC. The clocks go back
        // at 01:00 UTC, so these start at 00:00, 01:00 and again 01:00 in Lisbon. Rows kept by
        // local hour would merge the last two.
        for (int h = 0; h < 3; ++h) {
            batch.add(midnightUtc.toSecsSinceEpoch() + h * 3600, QDate(2026, 10, 25), a, {});
        }
        ASSERT_TRUE(db.apply(batch));
    }
    // 02:00 UTC, also 02:00 in Lisbon by then, just after the third hour has ended.
    const QDateTime now = midnightUtc.addSecs(3 * 3600);
    const auto command = [&](const QStringList& arguments) { return run(arguments, dir.path(), now); };

    QStringList firsts;
    for (const QString& line : command({QStringLiteral("horas")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        firsts << line.section(QStringLiteral("  "), 0, 0).trimmed();
    }
    // Only the second of the two hours carries a mark; the first reads like any other.
    EXPECT_EQ(firsts, (QStringList{"Início", "25-10-2026 00:00", "25-10-2026 01:00", "25-10-2026 01:00 (2.ª)"}));

    const QJsonArray hours =
        QJsonDocument::fromJson(command({QStringLiteral("horas"), QStringLiteral("--json")}).out.toUtf8())
            .object()[QStringLiteral("hours")]
            .toArray();
    QStringList starts;
    for (const QJsonValue& hour : hours) {
        starts << hour.toObject()[QStringLiteral("start")].toString();
    }
    // The local times of the last two are equal, and the offset alone tells +01:00, before the
    // change, from +00:00 after it.
    EXPECT_EQ(starts,
              (QStringList{"2026-10-25T00:00:00+01:00", "2026-10-25T01:00:00+01:00", "2026-10-25T01:00:00+00:00"}));
}

// A day whose download fell mostly in a period set not to count: the window, the terminal and JSON show the
// counted traffic and all of it, each under the same name everywhere.
TEST(HistoryCommand, TheWindowTheTerminalAndJsonNameCountedAndAllTrafficAlike)
{
    QTemporaryDir dir;
    // Stays open through the whole test, since the window reads from this object while the command
    // opens the file by its folder.
    store::HistoryDatabase db(dir.filePath(QStringLiteral("historico.db")));
    ASSERT_NE(db.open(QDate(2025, 3, 20)), store::HistoryDatabase::Opened::Failed);
    rules::UsageAmount a;
    a.seconds = 600;
    a.counted = {2048, 1024, 0, 0, 0, 0};
    // 1530000 bytes are in the total but not in the counted traffic. The total of 1532048 bytes
    // divided by 1048576 gives 1.46 MB, against 2.00 KB counted, so swapped columns cannot go
    // unnoticed. Upload is the same in both.
    a.all = {1530000 + 2048, 1024, 0, 0, 0, 0};
    store::HistoryBatch batch;
    batch.sequence = 1;
    batch.add(QDateTime(QDate(2025, 3, 20), QTime(9, 0)).toSecsSinceEpoch(), QDate(2025, 3, 20), a, {});
    ASSERT_TRUE(db.apply(batch));
    const QDateTime now(QDate(2025, 3, 20), QTime(12, 30));

    const QStringList lines =
        run({QStringLiteral("dias")}, dir.path(), now).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    // Cells are two blanks or more apart; a name or a figure holds one at most.
    const QRegularExpression apart(QStringLiteral("\\s{2,}"));
    const QStringList terminalHeads = lines[0].trimmed().split(apart);
    const QStringList terminalCells = lines[1].trimmed().split(apart);
    // Cells are found below by the position of their heading, which holds only if the row has as
    // many cells as the heading line.
    ASSERT_EQ(terminalHeads.size(), terminalCells.size());

    ui::testing::RecordingBoxes boxes;
    ui::Tfhistorico window(boxes);
    rules::TickSnapshot tick;
    tick.now = now;
    tick.settings.top.diareset = 1;
    // The row has to be applied to the database before this call, which fills the window's tables.
    window.Actualizar(tick, db);
    const QAbstractItemModel& model = window.dias().model();
    QStringList windowHeads;
    for (int c = 0; c < model.columnCount(); ++c) {
        windowHeads << model.headerData(c, Qt::Horizontal).toString();
    }
    const auto windowCell = [&](const QString& head) { return model.index(0, windowHeads.indexOf(head)).data(); };
    // An unknown heading gives position -1, for which value() returns an empty string: a renamed
    // column fails the comparison instead of reading out of range.
    const auto terminalCell = [&](const QString& head) { return terminalCells.value(terminalHeads.indexOf(head)); };

    const struct {
        const char* name;
        const char* figure;
    } cases[] = {{"Download (contado)", "2.00 KB"},
                 {"Upload (contado)", "1.00 KB"},
                 {"Download (total)", "1.46 MB"},
                 {"Upload (total)", "1.00 KB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalCell(c.name), c.figure);
        EXPECT_EQ(windowCell(c.name), c.figure);
    }
    // No figure goes by a name that does not say which it is.
    for (const QStringList& heads : {terminalHeads, windowHeads}) {
        EXPECT_FALSE(heads.contains(QStringLiteral("Download")));
        EXPECT_FALSE(heads.contains(QStringLiteral("Upload")));
    }
    EXPECT_TRUE(window.dias().totalsText().contains(QStringLiteral("download (total) 1.46 MB")));

    const QJsonObject day =
        QJsonDocument::fromJson(run({QStringLiteral("dias"), QStringLiteral("--json")}, dir.path(), now).out.toUtf8())
            .object()[QStringLiteral("days")]
            .toArray()
            .at(0)
            .toObject();
    // JSON carries plain bytes, not the rounded figures of the tables: 2048 counted and 1530000 +
    // 2048 = 1532048 in all.
    EXPECT_EQ(day[QStringLiteral("counted")].toObject()[QStringLiteral("download")].toInteger(), 2048);
    EXPECT_EQ(day[QStringLiteral("all")].toObject()[QStringLiteral("download")].toInteger(), 1532048);
}

TEST(HistoryCommand, FailuresEndWithStatusOneAndOneLine)
{
    QTemporaryDir dir;
    // The folder is still empty, so this has to run before fill(). A missing history is an error
    // and not an empty table, and nothing goes to the normal output.
    const Outcome missing = run({}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("tarnivelo historico: ")));
    EXPECT_TRUE(missing.out.isEmpty());

    // With a readable history in place, the next failure can come only from the argument.
    fill(dir.path());
    const Outcome unknown = run({QStringLiteral("semanas")}, dir.path());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err,
              QStringLiteral("tarnivelo historico: argumento desconhecido \"semanas\" (horas, dias, meses, redes, "
                             "aplicacoes, --rede NOME, --json)\n"));

    // A history the version before made, while that version's meter still runs: said in Portuguese.
    QTemporaryDir older;
    const QString file = older.filePath(store::HistoryDatabase::fileName());
    // The macro must expand to a string literal, as it is joined to the file name at compile time.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVELO_TEST_DATA "/historico-v1.db"), file));
    const Outcome before = run({}, older.path());
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(before.err, QStringLiteral("tarnivelo historico: o histórico \"%1\" é de uma versão anterior e é "
                                         "actualizado quando o Tarnivelo voltar a iniciar\n")
                              .arg(file));
}

TEST(HistoryCommand, TablesOfOneNetwork)
{
    QTemporaryDir dir;
    fillNetworks(dir.path());
    // The list's name may stand before or after "--rede", and without one the days are shown.
    // "(sem nome)" chooses the rows of no named network. A network's month starts with the
    // accounting month, 01-03-2025, not with its first use on 19 March, and a month it was not
    // used in is left out.
    const struct {
        QStringList arguments;
        const char* cost; // the head of the cost column
        QStringList firstCells;
    } cases[] = {
        {{"--rede", "Casa"}, "Custo (tempo)", {"19-03-2025"}},
        {{"horas", "--rede", "Café Móvel"}, "Custo (tempo)", {"20-03-2025 11:00"}},
        {{"--rede", "(sem nome)", "dias"}, "Custo (tempo)", {"27-02-2025"}},
        // A month of one network costs its time alone; the whole month costs under both tariffs.
        {{"meses", "--rede", "Casa"}, "Custo (tempo)", {"01-03-2025"}},
        {{"meses", "--rede", "(sem nome)"}, "Custo (tempo)", {"27-02-2025"}},
        {{"meses"}, "Custo", {"27-02-2025", "01-03-2025"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome o = run(c.arguments, dir.path());
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
        QList<QStringList> lines = cells(o.out);
        ASSERT_GE(lines.size(), 2);
        // The cost is the third column, after the start and the duration. value() gives an empty
        // string if the heading line is too short.
        EXPECT_EQ(lines.takeFirst().value(2), QLatin1String(c.cost));
        QStringList firsts;
        for (const QStringList& line : lines) {
            firsts << line.first();
        }
        EXPECT_EQ(firsts, c.firstCells);
    }

    // Element 0 is March, since February has no row for "Casa" and is not listed.
    const QJsonObject month = QJsonDocument::fromJson(run({QStringLiteral("meses"), QStringLiteral("--rede"),
                                                           QStringLiteral("Casa"), QStringLiteral("--json")},
                                                          dir.path())
                                                          .out.toUtf8())
                                  .object()[QStringLiteral("months")]
                                  .toArray()
                                  .at(0)
                                  .toObject();
    EXPECT_EQ(month[QStringLiteral("durationSeconds")].toInteger(), 3725);
    EXPECT_DOUBLE_EQ(month[QStringLiteral("timeCost")].toDouble(), 1234.5);
    // The key changes with the meaning, as the heading does: one network has a "timeCost", and a
    // reader looking for "cost" finds none rather than a partial figure.
    EXPECT_FALSE(month.contains(QStringLiteral("cost")));
}

TEST(HistoryCommand, NetworksOfTheMonthBusiestFirst)
{
    QTemporaryDir dir;
    fillNetworks(dir.path());
    const Outcome o = run({QStringLiteral("redes")}, dir.path());
    EXPECT_EQ(o.status, 0);
    // Shares are of the month's traffic in both directions: 4 of 5 MB is 80.0%, 1 of 5 MB is
    // 20.0%. A network used only in an earlier month keeps its row with zeros, and the share there
    // is 0.0%.
    EXPECT_EQ(cells(o.out), (QList<QStringList>{
                                {"Rede", "Duração", "Custo (tempo)", "Download", "Upload", "% do tráfego"},
                                {"Casa", "01:02:05", "1 234.50", "3.00 MB", "1.00 MB", "80.0%"},
                                {"Café Móvel", "00:01:00", "0.50", "768.00 KB", "256.00 KB", "20.0%"},
                                {"(sem nome)", "00:00:00", "0.00", "0 B", "0 B", "0.0%"}, // used in February only
                            }));

    // The same three networks in the same order as the table, with durations in seconds and
    // traffic in bytes.
    const QJsonArray networks =
        QJsonDocument::fromJson(run({QStringLiteral("redes"), QStringLiteral("--json")}, dir.path()).out.toUtf8())
            .object()[QStringLiteral("networks")]
            .toArray();
    ASSERT_EQ(networks.size(), 3);
    const QJsonObject casa = networks[0].toObject();
    EXPECT_EQ(casa[QStringLiteral("name")].toString(), QStringLiteral("Casa"));
    EXPECT_EQ(casa[QStringLiteral("durationSeconds")].toInteger(), 3725);
    EXPECT_DOUBLE_EQ(casa[QStringLiteral("timeCost")].toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(casa[QStringLiteral("sharePercent")].toDouble(), 80.0);
    EXPECT_EQ(casa[QStringLiteral("counted")].toObject()[QStringLiteral("download")].toInteger(), 3 * 1048576);
    EXPECT_EQ(networks[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Café Móvel"));
    EXPECT_EQ(networks[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("(sem nome)"));
}

TEST(HistoryCommand, NetworkArgumentsThatFail)
{
    QTemporaryDir dir;
    fillNetworks(dir.path());
    // Names are compared with their case, so "casa" is not "Casa". Errors stay plain text even
    // with "--json". In the last case the network does exist, and it is the combination with
    // "redes" that is refused.
    const struct {
        QStringList arguments;
        const char* err;
    } cases[] = {
        {{"--rede", "Nenhuma"}, "tarnivelo historico: a rede \"Nenhuma\" não consta do histórico\n"},
        {{"meses", "--rede", "casa", "--json"}, "tarnivelo historico: a rede \"casa\" não consta do histórico\n"},
        {{"horas", "--rede"}, "tarnivelo historico: falta o nome da rede depois de \"--rede\"\n"},
        {{"aplicacoes", "--rede", "Nenhuma"}, "tarnivelo historico: a rede \"Nenhuma\" não consta do histórico\n"},
        {{"redes", "--rede", "Casa"},
         "tarnivelo historico: \"redes\" mostra todas as redes; \"--rede\" escolhe uma para horas, dias, meses ou "
         "aplicacoes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome o = run(c.arguments, dir.path());
        EXPECT_EQ(o.status, 1);
        // The texts hold accented letters, so the bytes must be read as UTF-8; as Latin-1 they
        // would not match.
        EXPECT_EQ(o.err, QString::fromUtf8(c.err));
        EXPECT_TRUE(o.out.isEmpty());
    }
}

TEST(HistoryCommand, ApplicationsOfTodayAndOfTheTwoMonthsBusiestFirst)
{
    QTemporaryDir dir;
    fillApplications(dir.path());
    const QStringList heads{"Aplicação", "Download", "Upload", "% do tráfego"};
    // A share is download plus upload over the period's whole traffic. The month has 20 + 10 KB
    // today and 30 + 10 KB on 19 March, 70 KB in all: Firefox has 30 of them, 42.9%, and the
    // remainder 15, 21.4%. That remainder comes last even when it is larger than an application
    // above it. For "Casa" alone the month is 60 KB, so Firefox rises to 50.0%; its empty February
    // shows 0.0% instead of a division by zero.
    const struct {
        QStringList arguments;
        QList<QStringList> table;
    } cases[] = {
        {{"aplicacoes"},
         {{"Hoje (20-03-2025)"},
          heads,
          {"Firefox", "15.00 KB", "0 B", "50.0%"},
          {"spotify", "5.00 KB", "0 B", "16.7%"},
          {"Outro tráfego", "10.00 KB", "0 B", "33.3%"},
          {"Mês em curso"},
          heads,
          {"Firefox", "25.00 KB", "5.00 KB", "42.9%"},
          {"Steam", "20.00 KB", "0 B", "28.6%"},
          {"spotify", "5.00 KB", "0 B", "7.1%"},
          {"Outro tráfego", "10.00 KB", "5.00 KB", "21.4%"},
          {"Mês anterior"},
          heads,
          {"Firefox", "6.00 KB", "0 B", "60.0%"},
          {"Outro tráfego", "4.00 KB", "0 B", "40.0%"}}},
        // One network's share is of that network's traffic; a period it was not used in is all nothing.
        {{"aplicacoes", "--rede", "Casa"},
         {{"Hoje (20-03-2025)"},
          heads,
          {"Firefox", "15.00 KB", "0 B", "75.0%"},
          {"Outro tráfego", "5.00 KB", "0 B", "25.0%"},
          {"Mês em curso"},
          heads,
          {"Firefox", "25.00 KB", "5.00 KB", "50.0%"},
          {"Steam", "20.00 KB", "0 B", "33.3%"},
          {"Outro tráfego", "5.00 KB", "5.00 KB", "16.7%"},
          {"Mês anterior"},
          heads,
          {"Outro tráfego", "0 B", "0 B", "0.0%"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome o = run(c.arguments, dir.path());
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
        // Compares titles, headings and rows in one go, so the order of the periods and of the
        // applications is checked too.
        EXPECT_EQ(cells(o.out), c.table) << o.out.toStdString();
    }
}

// The same as a document, in the shape "/history.json" gives it.
TEST(HistoryCommand, ApplicationsAsJson)
{
    QTemporaryDir dir;
    fillApplications(dir.path());
    // The flag comes first here: its place among the arguments is free.
    const Outcome o = run({QStringLiteral("--json"), QStringLiteral("aplicacoes")}, dir.path());
    ASSERT_EQ(o.status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(o.out.toUtf8()).object();
    EXPECT_EQ(doc.keys(), QStringList{QStringLiteral("applications")});
    const QJsonObject periods = doc[QStringLiteral("applications")].toObject();
    // QJsonObject keeps its keys sorted, so this is alphabetical order and says nothing about the
    // order of the periods.
    EXPECT_EQ(periods.keys(), (QStringList{"lastMonth", "month", "today"}));

    const QJsonArray month = periods[QStringLiteral("month")].toArray();
    // Three applications and the row for the remaining traffic, in the order of the table.
    ASSERT_EQ(month.size(), 4);
    const QJsonObject firefox = month[0].toObject();
    EXPECT_EQ(firefox[QStringLiteral("name")].toString(), QStringLiteral("Firefox"));
    EXPECT_EQ(firefox[QStringLiteral("application")].toString(), QStringLiteral("firefox"));
    EXPECT_EQ(firefox[QStringLiteral("icon")].toString(), QStringLiteral("firefox"));
    EXPECT_FALSE(firefox[QStringLiteral("rest")].toBool());
    // 30 of 70 KB is 42.857…%; the document carries it already rounded to one decimal, as the
    // table shows it.
    EXPECT_DOUBLE_EQ(firefox[QStringLiteral("sharePercent")].toDouble(), 42.9);
    // Comparing the whole object also proves that download and upload are its only keys, though
    // the amounts have six places.
    EXPECT_EQ(firefox[QStringLiteral("counted")].toObject(),
              (QJsonObject{{QStringLiteral("download"), 25 * K}, {QStringLiteral("upload"), 5 * K}}));
    EXPECT_EQ(firefox[QStringLiteral("all")].toObject(),
              (QJsonObject{{QStringLiteral("download"), 25 * K}, {QStringLiteral("upload"), 5 * K}}));
    // A path given as the icon is passed on unchanged, just like an icon name.
    EXPECT_EQ(month[1].toObject()[QStringLiteral("icon")].toString(), QStringLiteral("/opt/steam.png"));
    // Without a label the key serves as the name, and the icon stays empty.
    const QJsonObject spotify = month[2].toObject();
    EXPECT_EQ(spotify[QStringLiteral("name")].toString(), QStringLiteral("spotify"));
    EXPECT_EQ(spotify[QStringLiteral("icon")].toString(), QString());
    // The remainder is told by its "rest" flag and its empty key, not by its name, which an
    // application could also bear.
    const QJsonObject rest = month[3].toObject();
    EXPECT_EQ(rest[QStringLiteral("name")].toString(), QStringLiteral("Outro tráfego"));
    EXPECT_EQ(rest[QStringLiteral("application")].toString(), QString());
    EXPECT_TRUE(rest[QStringLiteral("rest")].toBool());
    EXPECT_DOUBLE_EQ(rest[QStringLiteral("sharePercent")].toDouble(), 21.4);
    // All of it from 19 March: 10 KB of upload on "Casa" less the 5 KB that were Firefox's.
    EXPECT_EQ(rest[QStringLiteral("all")].toObject()[QStringLiteral("upload")].toInteger(), 5 * K);

    // Firefox, "spotify" and the remainder; Steam was not used today and has no row.
    EXPECT_EQ(periods[QStringLiteral("today")].toArray().size(), 3);
    // February's first row is Firefox with 6 KB, ahead of the 4 KB that remain.
    EXPECT_EQ(periods[QStringLiteral("lastMonth")]
                  .toArray()[0]
                  .toObject()[QStringLiteral("all")]
                  .toObject()[QStringLiteral("download")]
                  .toInteger(),
              6 * K);
}
