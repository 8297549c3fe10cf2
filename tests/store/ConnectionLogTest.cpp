/*
 * Checks the connection log from both sides: connections and month totals become lines of text,
 * are appended to a file and are read back as rows. The line and Parse tests work on values alone;
 * append, read and recovery use a log in a temporary folder, often compared byte for byte. An
 * append puts a line break before its line when the log already has content, and none after it, so
 * the log's size before an append tells where its bytes begin. EnsureAppended takes that size to
 * finish an append cut short by a crash without writing the line twice.
 */
#include "store/ConnectionLog.h"

#include "rules/Cp1252.h"

#include "StoreFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnivelo;
using store::ConnectionLog;
using store::LogRow;

using tarnivelo::storetest::readBytes;
using tarnivelo::storetest::writeBytes;

namespace {

// The arguments follow the order of the six counter fields in a log line, so a call reads like the
// end of the line it should produce.
rules::TrafficCounters counters(qint64 a, qint64 b, qint64 c, qint64 d, qint64 e, qint64 f)
{
    rules::TrafficCounters t;
    t.download = a;
    t.upload = b;
    t.downnac = c;
    t.upnac = d;
    t.downint = e;
    t.upint = f;
    return t;
}

rules::CurrentConnection exampleConnection()
{
    rules::CurrentConnection conn;
    conn.inicio = rules::Moment::fromDate(QDate(2025, 3, 5), QTime(21, 14, 7));
    conn.sduracao = 3725;
    conn.custol = 1234.5;
    conn.econ = false;
    conn.nomlig = QStringLiteral("Ligação ADSL");
    conn.counted = counters(1048576, 20480, 0, 0, 0, 0);
    conn.c = counters(9, 9, 9, 9, 9, 9); // the c-counters never reach the log
    conn.ippub = QStringLiteral("81.84.12.7");
    return conn;
}

class ConnectionLogTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString logPath() const { return m_dir.filePath(ConnectionLog::fileName()); }

    QTemporaryDir m_dir;
};

} // namespace

TEST(ConnectionLogLines, ConnectionLineHasTheThirteenFields)
{
    EXPECT_EQ(ConnectionLog::ConnectionLine(exampleConnection()),
              QStringLiteral("05-03-2025;21:14:07;01:02:05;1 234.50;Normal;Ligação ADSL;1048576;20480;0;0;0;0;"
                             "81.84.12.7"));

    // The same connection at its edges: the other tariff period, the largest signed 64-bit counter
    // and a negative one. The empty address still leaves its ";" at the end, so the line keeps
    // thirteen fields.
    rules::CurrentConnection conn = exampleConnection();
    conn.econ = true;
    conn.ippub.clear();
    conn.counted = counters(-5, 1, 2, 3, 4, 9223372036854775807LL);
    EXPECT_EQ(ConnectionLog::ConnectionLine(conn),
              QStringLiteral("05-03-2025;21:14:07;01:02:05;1 234.50;Económico;Ligação ADSL;-5;1;2;3;4;"
                             "9223372036854775807;"));
}

TEST(ConnectionLogLines, TotalsLineCostIncludesTheTrafficTariff)
{
    rules::MonthTotals totals;
    // 360000 seconds are exactly 100 hours: the hours grow past two digits and do not wrap into
    // days.
    totals.totdur = 360000;
    // The line shows the sum of both costs, 1000.25 + 234.25 = 1234.50. The sevens in totc must
    // not appear in it, as only tot is written.
    totals.totcusto = 1000.25;
    totals.custotraf = 234.25;
    totals.tot = counters(1, 2, 3, 4, 5, 6);
    totals.totc = counters(7, 7, 7, 7, 7, 7);
    EXPECT_EQ(ConnectionLog::TotalsLine(totals), QStringLiteral("#totais;100:00:00;1 234.50;1;2;3;4;5;6"));
    EXPECT_EQ(ConnectionLog::TotalsLine(rules::MonthTotals{}), QStringLiteral("#totais;00:00:00;0.00;0;0;0;0;0;0"));
}

TEST_F(ConnectionLogTest, AppendsSeparateLinesWithNoBreakAtEitherEnd)
{
    ConnectionLog log(logPath());
    // -1 stands for a log that does not exist, which keeps it apart from an empty one of size 0.
    // EnsureAppended is given the same value below when no file existed before the append.
    EXPECT_EQ(log.size(), -1);
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("um")));
    EXPECT_EQ(readBytes(logPath()), QByteArray("um"));
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("dois")));
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("três")));
    EXPECT_EQ(readBytes(logPath()), QByteArray("um\r\ndois\r\ntr\xeas"));
    // 2 + 2 + 4 + 2 + 4 bytes: three lines and the two breaks between them. "três" takes four
    // because ê is the single byte EA in Windows-1252; in UTF-8 it would be two.
    EXPECT_EQ(log.size(), 14);
}

TEST_F(ConnectionLogTest, DeletedLogIsCreatedAgainWithOneLine)
{
    ConnectionLog log(logPath());
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("um")));
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("dois")));
    ASSERT_TRUE(QFile::remove(logPath()));
    // The same object wrote two lines before the file went. Whether a break is needed must
    // therefore follow from the file as it is now, not from what the object wrote earlier;
    // otherwise the new log would begin with a break.
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("três")));
    EXPECT_EQ(readBytes(logPath()), QByteArray("tr\xeas"));
}

TEST_F(ConnectionLogTest, EmptyExistingFileGetsNoLeadingBreak)
{
    // The file exists but holds nothing, so the choice of a leading break has to depend on content
    // and not on existence alone.
    writeBytes(logPath(), {});
    ConnectionLog log(logPath());
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("um")));
    EXPECT_EQ(readBytes(logPath()), QByteArray("um"));
}

TEST_F(ConnectionLogTest, HandEditedTrailingBreakLeavesAnEmptyLineTheReaderSkips)
{
    const QByteArray totals("#totais;00:00:10;0.00;0;0;0;0;0;0");
    writeBytes(logPath(), totals + "\r\n");
    ConnectionLog log(logPath());
    ASSERT_TRUE(log.AppendLogLine(ConnectionLog::ConnectionLine(exampleConnection())));
    // The break left by hand is followed by the one the append puts before its line, which makes
    // an empty line between the two. The append does not look for a break already there; Read
    // drops the empty line, hence two rows and not three.
    EXPECT_TRUE(readBytes(logPath()).startsWith(QByteArray(totals + "\r\n\r\n05-03-2025;")));

    const std::vector<LogRow> rows = log.Read();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].totals);
    EXPECT_FALSE(rows[1].totals);
}

TEST_F(ConnectionLogTest, PortugueseTextIsWindows1252OnDiskAndReadsBack)
{
    rules::CurrentConnection conn = exampleConnection();
    conn.econ = true;
    conn.nomlig = QStringLiteral("Rede € móvel");
    ConnectionLog log(logPath());
    ASSERT_TRUE(log.AppendLogLine(ConnectionLog::ConnectionLine(conn)));

    const QByteArray bytes = readBytes(logPath());
    // ó is the byte F3 and € is 80. Latin-1 has no € at all, so this name tells a Windows-1252
    // encoder from a Latin-1 one. Each hex escape here is followed by a character that is not a
    // hex digit, which would otherwise be taken into the escape.
    EXPECT_TRUE(bytes.contains(";Econ\xf3mico;Rede \x80 m\xf3vel;")) << bytes.toStdString();

    const std::vector<LogRow> rows = log.Read();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].period(), QStringLiteral("Económico"));
    EXPECT_EQ(rows[0].name(), QStringLiteral("Rede € móvel"));
}

TEST_F(ConnectionLogTest, WrittenLinesReadBackAsRows)
{
    ConnectionLog log(logPath());
    rules::MonthTotals totals;
    totals.totdur = 3725;
    totals.totcusto = 2.5;
    totals.tot = counters(10, 20, 30, 40, 50, 60);
    // A connection without an address goes last, so that the file ends in ";" and the reader meets
    // an empty final field with no line break after it.
    rules::CurrentConnection noAddress = exampleConnection();
    noAddress.ippub.clear();
    ASSERT_TRUE(log.AppendLogLine(ConnectionLog::ConnectionLine(exampleConnection())));
    ASSERT_TRUE(log.AppendLogLine(ConnectionLog::TotalsLine(totals)));
    ASSERT_TRUE(log.AppendLogLine(ConnectionLog::ConnectionLine(noAddress)));
    EXPECT_TRUE(readBytes(logPath()).endsWith(";0;0;0;0;"));

    const std::vector<LogRow> rows = log.Read();
    ASSERT_EQ(rows.size(), 3u);
    const LogRow& c = rows[0];
    EXPECT_FALSE(c.totals);
    EXPECT_EQ(c.date(), QStringLiteral("05-03-2025"));
    EXPECT_EQ(c.time(), QStringLiteral("21:14:07"));
    EXPECT_EQ(c.duration(), QStringLiteral("01:02:05"));
    EXPECT_EQ(c.cost(), QStringLiteral("1 234.50"));
    EXPECT_EQ(c.period(), QStringLiteral("Normal"));
    EXPECT_EQ(c.name(), QStringLiteral("Ligação ADSL"));
    EXPECT_EQ(c.counters, counters(1048576, 20480, 0, 0, 0, 0));
    EXPECT_EQ(c.address(), QStringLiteral("81.84.12.7"));

    const LogRow& t = rows[1];
    EXPECT_TRUE(t.totals);
    // On a totals line the duration is the second field and on a connection line the third. The
    // row's accessors hide that difference, and those for fields a totals line does not have, such
    // as date and name, give empty text.
    EXPECT_EQ(t.duration(), QStringLiteral("01:02:05"));
    EXPECT_EQ(t.cost(), QStringLiteral("2.50"));
    EXPECT_EQ(t.counters, counters(10, 20, 30, 40, 50, 60));
    EXPECT_TRUE(t.date().isEmpty());
    EXPECT_TRUE(t.name().isEmpty());

    EXPECT_TRUE(rows[2].address().isEmpty());
}

TEST(ConnectionLogParse, ReaderRules)
{
    // Nine lines give six rows. The opening comment, the empty line and the lone "#" are dropped;
    // the other six are kept however many fields they have.
    const QByteArray content = "# comentário sem totais\r\n"
                               "\r\n"
                               "#totais;00:00:00;0.00;0;0;0;0;0;0\r\n"
                               "01-02-2025;10:00:00;00:01:00;0.10;Normal;a;b;1;2;3;4;5;6;1.2.3.4\n" // LF only
                               "02-02-2025;11:00:00\r\n"
                               "03-02-2025;12:00:00;00:00:01;0.00;Normal;x;7;8;9;10;11;12;5.6.7.8;extra;more\r\n"
                               "04-02-2025;13:00:00;00:00:01;0.00;Normal;y;-3;+4;12x;;99999999999999999999;- 1;\r\n"
                               "# a note mentioning #totais;01:00:00;1.00;1\r\n"
                               "#";
    const std::vector<LogRow> rows = ConnectionLog::Parse(content);
    ASSERT_EQ(rows.size(), 6u);

    EXPECT_TRUE(rows[0].totals); // all zero, still a totals row
    EXPECT_EQ(rows[0].duration(), QStringLiteral("00:00:00"));
    EXPECT_EQ(rows[0].counters, rules::TrafficCounters{});

    // ";" inside the name: every later field moves one place to the right.
    EXPECT_EQ(rows[1].name(), QStringLiteral("a"));
    // "b" lands in the first counter and reads as 0, so 1 to 5 fill the next five. 6 becomes the
    // address, and the real address is a fourteenth field, which is ignored.
    EXPECT_EQ(rows[1].counters, counters(0, 1, 2, 3, 4, 5));
    EXPECT_EQ(rows[1].address(), QStringLiteral("6"));

    // Too few fields: missing texts are empty, missing counters 0.
    EXPECT_FALSE(rows[2].totals);
    EXPECT_EQ(rows[2].date(), QStringLiteral("02-02-2025"));
    EXPECT_EQ(rows[2].time(), QStringLiteral("11:00:00"));
    EXPECT_TRUE(rows[2].duration().isEmpty());
    EXPECT_TRUE(rows[2].name().isEmpty());
    EXPECT_TRUE(rows[2].address().isEmpty());
    EXPECT_EQ(rows[2].counters, rules::TrafficCounters{});

    // Too many fields: the thirteenth is the address alone.
    EXPECT_EQ(rows[3].counters, counters(7, 8, 9, 10, 11, 12));
    EXPECT_EQ(rows[3].address(), QStringLiteral("5.6.7.8"));

    // Counters that are not signed 64-bit decimals read as 0.
    EXPECT_EQ(rows[4].counters, counters(-3, 4, 0, 0, 0, 0));
    EXPECT_TRUE(rows[4].address().isEmpty());

    // "#totais" anywhere in a "#" line makes it a totals line; its fields are counted from the start.
    EXPECT_TRUE(rows[5].totals);
    // The whole text up to the first ";" counts as field one, note included, so the duration is
    // still field two. The line has a single counter, and the five absent ones are 0.
    EXPECT_EQ(rows[5].duration(), QStringLiteral("01:00:00"));
    EXPECT_EQ(rows[5].cost(), QStringLiteral("1.00"));
    EXPECT_EQ(rows[5].counters, counters(1, 0, 0, 0, 0, 0));
}

TEST(ConnectionLogParse, LineStartingWithAnythingButHashIsAConnection)
{
    // The leading space means that the first character is not "#", and it is kept in the date: the
    // line is not trimmed before it is judged. The last line needs no break after it to count.
    const std::vector<LogRow> rows = ConnectionLog::Parse(" #totais;1;2\r\ntotais");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].totals);
    EXPECT_EQ(rows[0].date(), QStringLiteral(" #totais"));
    EXPECT_EQ(rows[1].date(), QStringLiteral("totais"));
}

TEST_F(ConnectionLogTest, MissingOrEmptyFileHasNoRows)
{
    // Read gives no rows for a missing file just as for an empty one; a caller that must tell them
    // apart needs size().
    EXPECT_TRUE(ConnectionLog(logPath()).Read().empty());
    EXPECT_TRUE(ConnectionLog::Parse({}).empty());
    writeBytes(logPath(), {});
    EXPECT_TRUE(ConnectionLog(logPath()).Read().empty());
}

// A log far bigger than what is read at a time, with one line longer than that, reads back line for line.
TEST_F(ConnectionLogTest, LongLogReadsBackWhole)
{
    std::vector<rules::CurrentConnection> written;
    QByteArray content;
    for (int i = 0; i < 6000; ++i) {
        rules::CurrentConnection conn = exampleConnection();
        // Row 2500 alone has a name of 200000 characters. The other names carry their index, so a
        // row lost, repeated or out of place shows up as a wrong name.
        conn.nomlig = i == 2500 ? QString(200000, QLatin1Char('n')) : QStringLiteral("Ligação %1").arg(i);
        conn.counted = counters(i, 2 * i, 3 * i, 4 * i, 5 * i, -i);
        conn.ippub = i % 3 == 0 ? QString() : QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        if (i > 0) {
            // The break goes before each line except the first, as an append would put it, so the
            // file ends without one. Rows at multiples of 7 are preceded by a bare LF, which mixes
            // both kinds of line ending across the blocks.
            content += i % 7 == 0 ? "\n" : "\r\n";
        }
        content += rules::Cp1252::encode(ConnectionLog::ConnectionLine(conn));
        written.push_back(conn);
    }
    writeBytes(logPath(), content);

    const std::vector<LogRow> rows = ConnectionLog(logPath()).Read();
    // This must stop the test when the counts differ, because the loop below uses one index for
    // both vectors.
    ASSERT_EQ(rows.size(), written.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].name(), written[i].nomlig);
        EXPECT_EQ(rows[i].date(), QStringLiteral("05-03-2025"));
        EXPECT_EQ(rows[i].counters, written[i].counted);
        EXPECT_EQ(rows[i].address(), written[i].ippub);
    }
}

// Read a few rows at a time, a log far bigger than a block gives the rows a whole reading gives, in order.
TEST_F(ConnectionLogTest, ALogReadInPiecesGivesEveryRowOnce)
{
    QByteArray content;
    for (int i = 0; i < 6000; ++i) {
        rules::CurrentConnection conn = exampleConnection();
        conn.nomlig = i == 2500 ? QString(200000, QLatin1Char('n')) : QStringLiteral("Ligação %1").arg(i);
        conn.counted = counters(i, 2 * i, 3 * i, 4 * i, 5 * i, -i);
        // Rows 999, 1999 and so on up to 5999 are totals lines, so both kinds of row pass through
        // the pieces. Here each line is followed by a break, the last one too, and that must not
        // add a row.
        content += rules::Cp1252::encode(i % 1000 == 999 ? ConnectionLog::TotalsLine({})
                                                         : ConnectionLog::ConnectionLine(conn)) +
                   "\r\n";
    }
    writeBytes(logPath(), content);
    const ConnectionLog log(logPath());
    const QStringList whole = storetest::flatten(log.Read());
    ASSERT_EQ(whole.size(), 6000);

    const struct {
        std::size_t rows;
        // A lower bound, not an exact count: a piece may hold more rows than were asked for.
        // Asking for 1 must still give at least 5 pieces out of 6000 rows, 2000 at least 3, and
        // 100000 may give them all in one.
        std::size_t fewestPieces;
    } cases[] = {{1, 5}, {2000, 3}, {100000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        QStringList pieced;
        std::size_t pieces = 0;
        ASSERT_TRUE(log.ReadInPieces(c.rows, [&](const std::vector<LogRow>& rows) {
            ++pieces;
            pieced << storetest::flatten(rows);
            return true;
        }));
        EXPECT_EQ(pieced, whole);
        EXPECT_GE(pieces, c.fewestPieces);
    }
    // A piece that says stop ends the reading.
    std::size_t pieces = 0;
    // The callback returns true for the first piece and false for the second. The reading then
    // ends with false, and the count of 2 shows that no third piece was handed over.
    EXPECT_FALSE(log.ReadInPieces(1, [&](const std::vector<LogRow>&) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
}

TEST_F(ConnectionLogTest, ListenerHearsSuccessfulAppendsOnly)
{
    int calls = 0;
    ConnectionLog log(logPath());
    log.setAppendListener([&calls] { ++calls; });
    ASSERT_TRUE(log.AppendLogLine(QStringLiteral("um")));
    EXPECT_EQ(calls, 1);

    // The folders of this path do not exist, so the append fails. Both logs share one counter,
    // which has to stay at 1.
    ConnectionLog nowhere(m_dir.filePath(QStringLiteral("no/such/folder/registo.dat")));
    nowhere.setAppendListener([&calls] { ++calls; });
    EXPECT_FALSE(nowhere.AppendLogLine(QStringLiteral("dois")));
    EXPECT_EQ(calls, 1);
}

// Crash recovery: the append of `line` began when the file held `before`; the crash left `after`.
struct EnsureCase {
    // Becomes the end of the test's name, where GoogleTest allows only letters, digits and
    // underscores, and must be different for each case.
    const char* what;
    bool fileBefore; // whether the file existed when the append began
    // Only its size reaches EnsureAppended; recovery is never told what the bytes were.
    QByteArray before;
    bool fileAfter; // whether the file exists at recovery
    QByteArray after;
    QByteArray expected; // the file once recovered
    // True in the cases where recovery had to write the line, false where it was found whole.
    bool listenerCalled;
};

// Joins the temporary log folder of the fixture with the table of cases, so each case starts with
// a folder of its own.
class EnsureAppendedTest : public ConnectionLogTest, public ::testing::WithParamInterface<EnsureCase> {};

TEST_P(EnsureAppendedTest, LeavesTheLineInTheLogExactlyOnce)
{
    const EnsureCase& c = GetParam();
    const QString line = QStringLiteral("linha €");
    const qint64 sizeBefore = c.fileBefore ? c.before.size() : -1;
    if (c.fileAfter) {
        writeBytes(logPath(), c.after);
    }
    ConnectionLog log(logPath());
    bool called = false;
    log.setAppendListener([&called] { called = true; });
    EXPECT_TRUE(log.EnsureAppended(line, sizeBefore));
    EXPECT_EQ(readBytes(logPath()), c.expected) << readBytes(logPath()).toStdString();
    EXPECT_EQ(called, c.listenerCalled);
    const std::vector<LogRow> rows = log.Read();
    // The line has no ";", so all of it is the row's first field, which date() returns.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&line](const LogRow& r) { return r.date() == line; }), 1);
}

// In the torn cases what follows the old size is an unfinished piece of the break and line. With
// "um" (2 bytes) and "um\r\nlin" after the crash, the tail "\r\nlin" is replaced by the whole
// append. A tail that is something else, as in the longer replacement, is kept and the line goes
// after it. A file now shorter than the old size, 1 byte against 8, just gets the line appended.
// The zero-filled case states its length, 9, because a QByteArray made from a plain string would
// stop at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Recovery, EnsureAppendedTest,
    ::testing::Values(EnsureCase{"AlreadyThere", true, "um", true, "um\r\nlinha \x80", "um\r\nlinha \x80", false},
                      EnsureCase{"AlreadyThereInNewFile", false, {}, true, "linha \x80", "linha \x80", false},
                      EnsureCase{"AlreadyThereWithLaterLines", true, "um", true, "um\r\nlinha \x80\r\ndois",
                                 "um\r\nlinha \x80\r\ndois", false},
                      EnsureCase{"NothingAppended", true, "um", true, "um", "um\r\nlinha \x80", true},
                      EnsureCase{"NoFileEverWritten", false, {}, false, {}, "linha \x80", true},
                      EnsureCase{"TornAfterTheBreak", true, "um", true, "um\r\nlin", "um\r\nlinha \x80", true},
                      EnsureCase{"TornInsideTheBreak", true, "um", true, "um\r", "um\r\nlinha \x80", true},
                      EnsureCase{"TornInNewFile", false, {}, true, "li", "linha \x80", true},
                      EnsureCase{"ZeroFilledTail", true, "um", true, QByteArray("um\r\nli\0\0\0", 9),
                                 "um\r\nlinha \x80", true},
                      EnsureCase{"ReplacedByShorterFile", true, "um\r\ndois", true, "x", "x\r\nlinha \x80", true},
                      EnsureCase{"DeletedSince", true, "um\r\ndois", false, {}, "linha \x80", true},
                      EnsureCase{"ReplacedByLongerFileIsKept", true, "um", true, "um\r\noutra coisa bem maior",
                                 "um\r\noutra coisa bem maior\r\nlinha \x80", true}),
    [](const ::testing::TestParamInfo<EnsureCase>& info) { return std::string(info.param.what); });

TEST_F(ConnectionLogTest, EnsureAppendedRecognisesSeveralLinesAppendedAtOnce)
{
    writeBytes(logPath(), "um");
    ConnectionLog log(logPath());
    const QString lines = QStringLiteral("dois\r\ntrês");
    ASSERT_TRUE(log.AppendLogLine(lines));
    // 2 is the size of "um", before the append. The text holds a break of its own, so it must be
    // compared as a whole: a check of just one line would miss it and append both again.
    EXPECT_TRUE(log.EnsureAppended(lines, 2));
    EXPECT_EQ(readBytes(logPath()), QByteArray("um\r\ndois\r\ntr\xeas"));
    EXPECT_EQ(log.Read().size(), 3u);
}
