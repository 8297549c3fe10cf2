/*
 * Checks that a parser fed a log in blocks gives the same rows wherever the blocks end. Sample
 * logs are parsed in one piece, cut in two at each possible offset, and byte by byte; feed() takes
 * the blocks in order and finish() hands over the rows, including a last line without a break. Two
 * further tests cover input memory that changes after feed() and a line that spans many blocks.
 */
#include "store/LogParser.h"

#include "StoreFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tarnivelo;
using store::LogParser;
using storetest::flatten;

namespace {

// A log and its rows; the rows must come out the same however the bytes are cut into blocks.
struct LogCase {
    const char* what;
    QByteArray content;
    // Rows in flattened form: kind, date, time, duration, cost, tariff, name, address, then six
    // counters. C marks a connection and T a totals line, so "a;b" gives C, a, b, five empty
    // fields and six zeros.
    QStringList rows;
};

// The cuts are offsets into content that must not decrease or pass its end. A repeated offset
// feeds an empty block, and whatever follows the last cut is fed at the end.
QStringList parseInBlocks(const QByteArray& content, const std::vector<qsizetype>& cuts)
{
    LogParser parser;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        parser.feed(content.sliced(from, cut - from));
        from = cut;
    }
    parser.feed(content.sliced(from));
    return flatten(parser.finish());
}

class LogParserBlocks : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogParserBlocks, RowsDoNotDependOnWhereBlocksEnd)
{
    const LogCase& c = GetParam();
    EXPECT_EQ(parseInBlocks(c.content, {}), c.rows);
    // Some cuts fall between \r and \n. A carriage return that ends a block can't be judged until
    // the next byte or finish() shows whether it belongs to a break or to the text.
    for (qsizetype cut = 0; cut <= c.content.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(parseInBlocks(c.content, {cut}), c.rows);
    }
    // One byte at a time, with an empty block after each.
    std::vector<qsizetype> cuts;
    for (qsizetype i = 0; i <= c.content.size(); ++i) {
        cuts.push_back(i);
        cuts.push_back(i);
    }
    EXPECT_EQ(parseInBlocks(c.content, cuts), c.rows);
}

const QString kNoCounters = QStringLiteral("0|0|0|0|0|0");

INSTANTIATE_TEST_SUITE_P(
    Logs, LogParserBlocks,
    ::testing::Values(
        LogCase{"CrLfLinesAndNoBreakAtTheEnd",
                "01-02-2025;10:00:00;00:01:00;0.10;Normal;a;1;2;3;4;5;6;1.2.3.4\r\n"
                "#totais;01:00:00;1.00;7;8;9;10;11;12\r\n"
                "02-02-2025;11:00:00",
                {QStringLiteral("C|01-02-2025|10:00:00|00:01:00|0.10|Normal|a|1.2.3.4|1|2|3|4|5|6"),
                 QStringLiteral("T|||01:00:00|1.00||||7|8|9|10|11|12"),
                 QStringLiteral("C|02-02-2025|11:00:00||||||") + kNoCounters}},
        LogCase{"LfLinesAndABreakAtTheEnd",
                "a;b\nc;d\n",
                {QStringLiteral("C|a|b||||||") + kNoCounters, QStringLiteral("C|c|d||||||") + kNoCounters}},
        LogCase{"EmptyLog", "", {}}, LogCase{"OnlyBreaksAndComments", "\r\n\n# nota\r\n\r\n#", {}},
        LogCase{"CarriageReturnEndsTheLog",
                "a;b\r\nc\r",
                {QStringLiteral("C|a|b||||||") + kNoCounters, QStringLiteral("C|c|||||||") + kNoCounters}},
        LogCase{"CarriageReturnInsideALineStays", "a\rb;c", {QStringLiteral("C|a\rb|c||||||") + kNoCounters}},
        LogCase{"Windows1252Text",
                "d;t;u;c;Econ\xf3mico;Liga\xe7\xe3o \x80;-1;+2",
                {QStringLiteral("C|d|t|u|c|Económico|Ligação €||-1|2|0|0|0|0")}}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.what); });

TEST(LogParser, RowsKeepTheirTextWhenTheBorrowedBytesChange)
{
    char bytes[] = "05-03-2025;21:14:07;01:02:05;1.00;Normal;eth0;1;2;3;4;5;6;10.0.0.1\r\n#totais;00:00:01;2.00";
    LogParser parser;
    parser.feed(QByteArray::fromRawData(bytes, static_cast<qsizetype>(std::strlen(bytes))));
    // The second line has no break, so it is still unfinished here and the parser must hold its
    // own copy of those bytes. The terminating NUL is left alone.
    std::memset(bytes, 'x', sizeof bytes - 1);
    EXPECT_EQ(flatten(parser.finish()),
              QStringList({QStringLiteral("C|05-03-2025|21:14:07|01:02:05|1.00|Normal|eth0|10.0.0.1|1|2|3|4|5|6"),
                           QStringLiteral("T|||00:00:01|2.00||||") + kNoCounters}));
}

TEST(LogParser, LineLongerThanManyBlocks)
{
    const QByteArray name(300000, 'n');
    const QByteArray content = "a;b;c;d;e;" + name + ";1;2;3;4;5;6;ip\r\nz";
    LogParser parser;
    // The content is 300028 bytes, which makes 74 blocks, the last of 1020 bytes; the minimum
    // keeps that slice inside the content.
    for (qsizetype from = 0; from < content.size(); from += 4096) {
        parser.feed(content.sliced(from, std::min<qsizetype>(4096, content.size() - from)));
    }
    const std::vector<store::LogRow> rows = parser.finish();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name(), QString::fromLatin1(name));
    EXPECT_EQ(rows[0].address(), QStringLiteral("ip"));
    EXPECT_EQ(rows[0].counters.upint, 6);
    EXPECT_EQ(rows[1].date(), QStringLiteral("z"));
}

} // namespace
