/*
 * Tests the table model behind the log viewer by reading fixture logs and small temporary ones. A
 * store::LogFollower reads the file, its result goes to LogTableModel::apply(), and the cells,
 * tooltips, backgrounds and copied text are compared with expected ones. Columns are chosen by
 * kinds numbered 1 to 12, in whatever order and number the caller gives. Later reads through the
 * same follower must extend the table, not rebuild it, and end with the same rows as a fresh read.
 */
#include "ui/LogTableModel.h"

#include "VerregTestSupport.h"
#include "store/ConnectionLog.h"
#include "store/LogFollower.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

using namespace tarnivelo;
using ui::LogTableModel;
using ui::testing::fixture;

namespace {

const QString kEuro = QString(QChar(0x20AC));

// Kinds count from 1 while columns count from 0, so in this full list kind k stands in column k -
// 1.
std::vector<int> allKinds()
{
    std::vector<int> kinds(12);
    std::iota(kinds.begin(), kinds.end(), 1);
    return kinds;
}

// A cell without a value gives an empty text, the same as a cell holding an empty string; these
// comparisons do not tell the two apart.
QStringList rowTexts(const LogTableModel& model, int row)
{
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c) {
        texts << model.data(model.index(row, c)).toString();
    }
    return texts;
}

QStringList headers(const LogTableModel& model)
{
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c) {
        texts << model.headerData(c, Qt::Horizontal).toString();
    }
    return texts;
}

// A model over a log file, watched by the model tester from the start.
struct Loaded {
    // The columns are set before the first lines are applied, and both steps happen with the
    // tester already attached, so it sees the model change from empty to filled.
    explicit Loaded(const QString& path, std::vector<int> kinds = allKinds()) : follower(path)
    {
        model.setColumns(std::move(kinds));
        model.apply(follower.Read());
    }
    // The tester points at the model, so the model is declared before it: it is built first and
    // destroyed last.
    LogTableModel model;
    // In Fatal mode a broken model rule aborts the run at once, even in a test that makes no check
    // of its own about it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    store::LogFollower follower;
};

} // namespace

TEST(LogTableModelTest, HeadersAndDefaultWidthsInKindOrder)
{
    LogTableModel model;
    model.setColumns(allKinds());
    EXPECT_EQ(headers(model), QStringList({"Início", "Duração", "Custo", "Período", "Down Nac", "Up Nac", "Down Int",
                                           "Up Int", "Down Total", "Up Total", "Ligação", "IP Público"}));
    std::vector<int> widths;
    // Default widths belong to the kind and not to the column's position, so they are asked for
    // without a model.
    for (int kind = 1; kind <= 12; ++kind) {
        widths.push_back(LogTableModel::kindDefaultWidth(kind));
    }
    EXPECT_EQ(widths, std::vector<int>({108, 53, 47, 55, 60, 60, 60, 60, 60, 60, 143, 90}));
}

// Every cell of a log with connection lines, a comment, a name in Windows-1252, a name with ";", a line cut
// short and a totals line.
TEST(LogTableModelTest, CellsOfConnectionAndTotalsRows)
{
    Loaded loaded(fixture("registo_viewer.dat"));
    const LogTableModel& model = loaded.model;
    const std::vector<QStringList> expected = {
        {"05-03-2025 21:14:07", "01:02:05", "1 234.50 " + kEuro, "Normal", "0 B", "0 B", "0 B", "0 B", "1.00 MB",
         "20.00 KB", "Vodafone Net", "85.240.1.7"},
        {"06-03-2025 08:00:00", "00:10:00", "5.00 " + kEuro, "Económico", "1.00 KB", "0 B", "0 B", "0 B", "1.50 MB",
         "1 023 B", "Ligação móvel " + kEuro, ""},
        // The name "Casa;Escritório" pushes every later field one place to the right.
        {"07-03-2025 09:30:00", "00:00:59", "0.10 " + kEuro, "Normal", "512 B", "1 B", "2 B", "3 B", "0 B", "2.00 KB",
         "Casa", "4"},
        // A line of two fields: empty texts and 0 B counters.
        {"08-03-2025 10:00:00", "", "", "", "0 B", "0 B", "0 B", "0 B", "0 B", "0 B", "", ""},
        {"Totais:", "100:00:00", "1 239.60 " + kEuro, "", "1.00 KB", "0 B", "5 B", "6 B", "1.00 GB", "21.00 KB", "",
         ""},
        {"", "", "", "", "", "", "", "", "", "", "", ""},
        {"09-03-2025 11:00:00", "00:00:01", "0.00 " + kEuro, "Normal", "0 B", "0 B", "0 B", "0 B", "0 B", "0 B", "eth0",
         ""},
    };
    // An assertion, since the loop indexes the expected rows by the model's row count and would
    // run past their end if there were more.
    ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));
    for (int r = 0; r < model.rowCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rowTexts(model, r), expected[static_cast<std::size_t>(r)]);
    }
}

// The highlight depends on the first column being kind 1. {1, 2, 1} shows that a repeat does no
// harm, and {2, 1} that kind 1 further right is not enough.
TEST(LogTableModelTest, TotalsRowsAreLightYellowWhileInicioLeads)
{
    const QColor yellow(255, 255, 192);
    struct Case {
        std::vector<int> kinds;
        bool highlighted;
    };
    for (const Case& c :
         {Case{allKinds(), true}, Case{{1}, true}, Case{{1, 2, 1}, true}, Case{{2, 1}, false}, Case{{3}, false}}) {
        Loaded loaded(fixture("registo_viewer.dat"), c.kinds);
        const LogTableModel& model = loaded.model;
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int col = 0; col < model.columnCount(); ++col) {
                const QVariant background = model.data(model.index(r, col), Qt::BackgroundRole);
                // Row 4 is the fixture's totals row. Its whole width is coloured, empty cells
                // included, while the blank row after it stays plain.
                const bool expected = c.highlighted && r == 4;
                EXPECT_EQ(background.isValid(), expected) << r << "," << col;
                if (expected) {
                    EXPECT_EQ(background.value<QColor>(), yellow);
                }
            }
        }
    }
}

// Nothing comes before the totals here, so they must take row 0 and still be followed by their
// blank row, which puts the connection in row 2.
TEST(LogTableModelTest, LogStartingWithATotalsLine)
{
    Loaded loaded(fixture("registo_totals_first.dat"), {1, 2});
    const LogTableModel& model = loaded.model;
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(rowTexts(model, 0), QStringList({"Totais:", "00:00:00"}));
    EXPECT_EQ(rowTexts(model, 1), QStringList({"", ""}));
    EXPECT_EQ(rowTexts(model, 2), QStringList({"10-04-2025 12:00:00", "00:01:00"}));
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
}

// A first row whose shown cells are all empty still keeps its place: later lines do not write over it.
TEST(LogTableModelTest, RowsWithNothingShownKeepTheirPlace)
{
    Loaded loaded(fixture("registo_viewer.dat"), {12});
    const LogTableModel& model = loaded.model;
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(rowTexts(model, 0), QStringList({"85.240.1.7"}));
    // This connection has no address. Its row stays, so the next line lands in row 2 and not here.
    EXPECT_EQ(rowTexts(model, 1), QStringList({""}));
    // Not an address: the ";" inside that connection's name shifts its fields, so the counter 4
    // ends up in the last column.
    EXPECT_EQ(rowTexts(model, 2), QStringList({"4"}));
}

// Whole numbers from 1 to 12 are kept in the order given, repeats included; anything else is
// dropped without spoiling the rest. "0,13,x,2" therefore leaves just 2, and "-1,12,1.5" just 12.
TEST(LogTableModelTest, ColumnListReading)
{
    struct Case {
        const char* stored;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"1,2,3,4,5,6,7,8,9,10,11,12", allKinds()},
        {"3,1", {3, 1}},
        {"0,13,x,2", {2}},
        {"2,2", {2, 2}},
        {"", {}},
        {",", {}},
        {"5,,7,", {5, 7}},
        {"-1,12,1.5", {12}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogTableModel::parseColumnList(QString::fromUtf8(c.stored)), c.kinds) << c.stored;
    }
    // The reverse direction keeps the order as well, so a list survives being stored and read
    // back.
    EXPECT_EQ(LogTableModel::columnListText({3, 1, 2}), QStringLiteral("3,1,2"));
    EXPECT_EQ(LogTableModel::columnListText({}), QString());
}

TEST(LogTableModelTest, NoKindChosenShowsOneEmptyColumn)
{
    Loaded loaded(fixture("registo_viewer.dat"), {});
    const LogTableModel& model = loaded.model;
    EXPECT_EQ(model.columnCount(), 1);
    // The log has been read, but with no kind chosen its rows are hidden. The one column is there
    // so that the table still has a header to draw.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString());
    // Choosing columns again shows the rows read meanwhile.
    loaded.model.setColumns({2});
    // All seven rows appear without another Read(), so the model keeps the lines it was given and
    // not just the cells it showed.
    EXPECT_EQ(model.rowCount(), 7);
}

TEST(LogTableModelTest, EscudoHintOverCosts)
{
    Loaded loaded(fixture("registo_viewer.dat"));
    const LogTableModel& model = loaded.model;
    // At the fixed rate of 200.482 escudos to the euro, 5.00 is 1002.41 and 1 234.50 is 247495.03;
    // both hints show whole escudos with a space between thousands.
    EXPECT_EQ(model.data(model.index(1, 2), Qt::ToolTipRole).toString(), QStringLiteral("1 002$"));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::ToolTipRole).toString(), QStringLiteral("247 495$"));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::ToolTipRole).isValid()) << "not a cost";
    EXPECT_FALSE(model.data(model.index(3, 2), Qt::ToolTipRole).isValid()) << "an empty cost cell";
    EXPECT_FALSE(model.data(model.index(5, 2), Qt::ToolTipRole).isValid()) << "the row after the totals";
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).isValid()) << "the header";
}

TEST(LogTableModelTest, CostThatIsNotANumberHasNoHint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registo.dat"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A cost uses a point for decimals, so "1,5" is as little a number as "grátis". The last line
    // ends without a line break and is still read as a row.
    f.write("01-01-2025;00:00:00;00:00:01;1,5;Normal;x;0;0;0;0;0;0;\r\n01-01-2025;00:00:00;00:00:01;grátis;Normal");
    // Flushes the text to disk; the follower opens the file by itself and would otherwise find it
    // empty.
    f.close();
    Loaded loaded(path, {3});
    EXPECT_FALSE(loaded.model.data(loaded.model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(loaded.model.data(loaded.model.index(1, 0), Qt::ToolTipRole).isValid());
}

TEST(LogTableModelTest, CopyTextJoinsCellsByTabsAndRowsByCrLf)
{
    Loaded loaded(fixture("registo_viewer.dat"));
    // The arguments are first row, first column, last row and last column, both ends included: two
    // rows of three cells.
    EXPECT_EQ(loaded.model.copyText(0, 0, 1, 2),
              "05-03-2025 21:14:07\t01:02:05\t1 234.50 " + kEuro + "\r\n06-03-2025 08:00:00\t00:10:00\t5.00 " + kEuro);
    // Two empty cells still give their tab, and no line break follows the last row.
    EXPECT_EQ(loaded.model.copyText(5, 0, 5, 1), QStringLiteral("\t"));
}

// Appending to the log changes the table as reading it afresh would, through row insertions the tester checks.
TEST(LogTableModelTest, AppendedLinesGiveTheRowsOfAFreshRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registo.dat"));
    ASSERT_TRUE(ui::testing::copyFixture("registo_viewer.dat", path));
    Loaded loaded(path);
    store::ConnectionLog log(path);
    // One totals line and one connection line, because the two kinds lead to different rows in the
    // table.
    for (const char* line : {"#totais;200:00:00;10.00;1;2;3;4;5;6", "10-03-2025;12:00:00;00:00:05;0.01;Normal;ppp0"}) {
        int inserted = 0;
        int resets = 0;
        QObject::connect(&loaded.model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
        QObject::connect(&loaded.model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        ASSERT_TRUE(log.AppendLogLine(QString::fromUtf8(line)));
        loaded.model.apply(loaded.follower.Read());
        // Counts signals and not rows, so one append must arrive as one insertion however many
        // rows it adds.
        EXPECT_EQ(inserted, 1);
        // A reset would make a view lose its selection and scroll position, even though the final
        // cells were right.
        EXPECT_EQ(resets, 0);

        // A second model that reads the finished file from its beginning supplies the expected
        // rows.
        Loaded fresh(path);
        ASSERT_EQ(loaded.model.rowCount(), fresh.model.rowCount());
        for (int r = 0; r < fresh.model.rowCount(); ++r) {
            EXPECT_EQ(rowTexts(loaded.model, r), rowTexts(fresh.model, r)) << r;
        }
        QObject::disconnect(&loaded.model, nullptr, nullptr, nullptr);
    }
}

// A last line that was only partly there is read again whole when the rest arrives.
TEST(LogTableModelTest, LastLineCompletedLater)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registo.dat"));
    ASSERT_TRUE(ui::testing::copyFixture("registo_totals_first.dat", path));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Lines are separated by a break written before them, so this starts a new row and leaves
        // it unfinished in the middle of the time.
        f.write("\r\n11-04-2025;13:00");
    }
    Loaded loaded(path, {1, 2});
    ASSERT_EQ(loaded.model.rowCount(), 4);
    // Date and time are joined into one cell, and the duration, not written yet, is empty.
    EXPECT_EQ(rowTexts(loaded.model, 3), QStringList({"11-04-2025 13:00", ""}));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Joins what is already in the file: "13:00" followed by ":00" makes the time 13:00:00,
        // and the next field is the duration.
        f.write(":00;00:00:09;0.00;Normal;eth0");
    }
    loaded.model.apply(loaded.follower.Read());
    // Still four rows: the unfinished one is replaced, and no second row is added for the same
    // line.
    ASSERT_EQ(loaded.model.rowCount(), 4);
    EXPECT_EQ(rowTexts(loaded.model, 3), QStringList({"11-04-2025 13:00:00", "00:00:09"}));
}
