/*
 * Pins down the way from a text file of address ranges to a lookup: one line is parsed to an IPv4
 * or IPv6 range, a file is loaded into one list for each family with a message for each bad line,
 * and a list is compacted before addresses are looked up in it. Loading keeps the entries in file
 * order, repeats included; sorting and merging are left to CompactRanges. Most expectations are
 * tables written by hand. For random IPv4 lists, ReferenceCompact and ScanRanges give the answers
 * in a slower, plainer way.
 */
#include "sources/AddressRanges.h"

#include "CaptureFrames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

namespace tarnivelo::sources {
namespace {

using capturetest::Ip;
using capturetest::V6;

QString TestData(const char* name)
{
    return QDir(QStringLiteral(TARNIVELO_TEST_DATA)).filePath(QString::fromLatin1(name));
}

// The file is opened without the text flag, so CR LF and odd bytes reach the disk as given. It is
// closed when the QFile goes out of scope on return, which puts the bytes in place before a caller
// loads the path. EXPECT is used since ASSERT cannot stand in a function that returns a value.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// What one call of LoadRanges left behind, with the messages in the order they were reported.
struct Loaded {
    bool ok = false;
    tranges list;
    tranges6 list6;
    QStringList messages;
};

Loaded Load(const QString& path)
{
    Loaded result;
    // A load that fails has to clear both lists too, which the missing file test can see only
    // because they start out filled.
    result.list = {{1, 2}}; // whatever was there before goes
    result.list6 = {{V6("::1"), V6("::2")}};
    result.ok = LoadRanges(result.list, result.list6, path,
                           [&](const QString& message) { result.messages.push_back(message); });
    return result;
}

TEST(ParseRangeEntry, ReadsIpv6LinesBesideIpv4Ones)
{
    // The two helpers build entries of different families, so an expected value fixes the family
    // as well as the two ends.
    const auto six = [](const char* lower, const char* upper) { return RangeEntry(trange6{V6(lower), V6(upper)}); };
    const auto four = [](quint32 lower, quint32 upper) { return RangeEntry(trange{lower, upper}); };
    const struct {
        const char* text;
        std::optional<RangeEntry> expected;
    } cases[] = {
        {"2001:db8::/32", six("2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff")},
        {"2001:db8:1:2::77/48", six("2001:db8:1::", "2001:db8:1:ffff:ffff:ffff:ffff:ffff")},
        {"2001:db8::1/128", six("2001:db8::1", "2001:db8::1")},
        {"2001:db8:0:0:8000::/65", six("2001:db8::8000:0:0:0", "2001:db8::ffff:ffff:ffff:ffff")},
        {"::/0", six("::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")},
        {"2001:db8::1 / 64", six("2001:db8::", "2001:db8::ffff:ffff:ffff:ffff")},
        {"2001:DB8::A", six("2001:db8::a", "2001:db8::a")},
        {"2001:0db8:0000:0000:0000:0000:0000:000a", six("2001:db8::a", "2001:db8::a")},
        {"2001:db8::10 - 2001:db8::1:0", six("2001:db8::10", "2001:db8::1:0")},
        {"2001:db8::10-2001:db8::10", six("2001:db8::10", "2001:db8::10")},
        {"::ffff:192.0.2.1", six("::ffff:c000:201", "::ffff:c000:201")},
        {"64:ff9b::/96", six("64:ff9b::", "64:ff9b::ffff:ffff")},
        {"10.0.0.0/8", four(Ip(10, 0, 0, 0), Ip(10, 255, 255, 255))},
        {"192.0.2.1 - 192.0.2.9", four(Ip(192, 0, 2, 1), Ip(192, 0, 2, 9))},
        {"2001:db8::/129", std::nullopt},
        {"2001:db8::/-1", std::nullopt},
        {"2001:db8::/", std::nullopt},
        {"2001:db8::/x", std::nullopt},
        {"2001:db8::2 - 2001:db8::1", std::nullopt}, // ends before it starts
        {"2001:db8::1 - 10.0.0.1", std::nullopt},    // the families mixed
        {"10.0.0.1 - 2001:db8::1", std::nullopt},
        {"2001:db8:::1", std::nullopt},
        {"2001:db8::g", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"2001:db8::1 2001:db8::2", std::nullopt},
        {":", std::nullopt},
        {"2001:db8::1 -", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseRangeEntry(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

TEST(LoadRanges, TakesBothFamiliesFromOneFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = WriteFile(dir, "rangesnac.txt",
                                   "# rede nacional\r\n"
                                   "2001:db8::/32  # fornecedor\r\n"
                                   "192.0.2.0/24\n"
                                   "2001:db8:zz::/48\n"
                                   "2001:db8:1::5 - 2001:db8:1::9\n"
                                   "\t2a01:db8::1\n"
                                   "2001:db8::/200\n"
                                   "198.51.100.7\n");
    const Loaded loaded = Load(path);
    EXPECT_TRUE(loaded.ok);
    // Each family keeps the order of the file within its own list, while the line numbers in the
    // messages count the lines of both.
    EXPECT_EQ(loaded.list,
              (tranges{{Ip(192, 0, 2, 0), Ip(192, 0, 2, 255)}, {Ip(198, 51, 100, 7), Ip(198, 51, 100, 7)}}));
    EXPECT_EQ(loaded.list6, (tranges6{{V6("2001:db8::"), V6("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff")},
                                      {V6("2001:db8:1::5"), V6("2001:db8:1::9")},
                                      {V6("2a01:db8::1"), V6("2a01:db8::1")}}));
    EXPECT_EQ(loaded.messages, (QStringList{RangeFileErrorText(QStringLiteral("rangesnac.txt"), 4),
                                            RangeFileErrorText(QStringLiteral("rangesnac.txt"), 7)}));
}

TEST(ParseDottedAddress, ReadsFourDecimalParts)
{
    const struct {
        const char* text;
        std::optional<quint32> expected;
    } cases[] = {
        {"10.0.0.1", Ip(10, 0, 0, 1)},
        {"255.255.255.255", Ip(255, 255, 255, 255)},
        {"0.0.0.0", 0u},
        {"300.1.1.1", Ip(44, 1, 1, 1)}, // only the low eight bits of a part count
        {"1.2.3.4.5", Ip(1, 2, 3, 4)},  // what follows a fourth "." is ignored
        {"1.2.3.4.x", Ip(1, 2, 3, 4)},
        {"10. 0. 0. 1", Ip(10, 0, 0, 1)}, // blanks after a "." are allowed
        {" 10.0.0.1", Ip(10, 0, 0, 1)},
        {"+10.0.0.1", Ip(10, 0, 0, 1)},
        {"-1.0.0.1", Ip(255, 0, 0, 1)},
        {"2147483647.0.0.0", Ip(255, 0, 0, 0)},
        {"-2147483648.0.0.1", Ip(0, 0, 0, 1)},
        {"10.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"10.x.0.1", std::nullopt},
        {"1..2.3", std::nullopt},
        {"", std::nullopt},
        {"10 .0.0.1", std::nullopt}, // no blank before a "."
        {"10.0.0.1 ", std::nullopt},
        {"10.0.0.0x1", std::nullopt},
        {"2147483648.0.0.0", std::nullopt}, // not a 32-bit integer
        {"99999999999.0.0.0", std::nullopt},
        {"+.0.0.1", std::nullopt},
        {"1.2.3.4\t", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDottedAddress(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

TEST(LoadRanges, ReadsEntriesAndReportsEachBadLine)
{
    const QString path = TestData("ranges_sample.txt");
    const Loaded loaded = Load(path);
    EXPECT_TRUE(loaded.ok);
    const tranges expected{
        {Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, // 10.0.0.0/8
        {Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, // 10.1.2.3/8
        {Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)},         // 1.2.3.4/32
        {Ip(192, 168, 1, 1), Ip(192, 168, 1, 1)}, // with a comment after it
        {Ip(44, 1, 1, 1), Ip(44, 1, 1, 1)},       // 300.1.1.1
        {Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)},         // 1.2.3.4.5
        {0, 0xFFFFFFFFu},                         // 0.0.0.0/0
        {Ip(172, 16, 0, 1), Ip(172, 16, 0, 9)},   // blanks round the "-"
        {Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)}, // a blank after the "/"
        {Ip(5, 6, 7, 8), Ip(5, 6, 7, 8)},         // a range of one address
        {Ip(1, 2, 3, 4), Ip(1, 2, 3, 4)},         // a blank at the end of the line
    };
    EXPECT_EQ(loaded.list, expected);

    QStringList expectedMessages;
    // The message is spelled out instead of being taken from RangeFileErrorText, so that a change
    // in its wording shows up. It carries the bare file name, not the path that was loaded.
    for (const int line : {7, 8, 9, 13, 16, 18, 21, 22, 23}) {
        expectedMessages << QStringLiteral("Erro no ficheiro de ranges \"ranges_sample.txt\" (linha ") +
                                QString::number(line) + QStringLiteral(").");
    }
    EXPECT_EQ(loaded.messages, expectedMessages);
}

TEST(LoadRanges, MessageTextForTheNationalFile)
{
    EXPECT_EQ(RangeFileErrorText(QStringLiteral("rangesnac.txt"), 7),
              QStringLiteral("Erro no ficheiro de ranges \"rangesnac.txt\" (linha 7)."));
}

TEST(LoadRanges, CountsEveryPhysicalLineWhateverItsEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // CR LF and bare LF lines, a Windows-1252 comment, a tab before a comment, a last line without its end.
    const QString path = WriteFile(dir, "rangesloc.txt",
                                   "# redes da regi\xE3o\r\n"
                                   "\r\n"
                                   "192.168.0.0/16\t# casa\r\n"
                                   "bad\n"
                                   "\t10.0.0.1 - 10.0.0.3\r\n"
                                   "#\n"
                                   "also bad\r\n"
                                   "224.0.0.0/4");
    const Loaded loaded = Load(path);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.list, (tranges{{Ip(192, 168, 0, 0), Ip(192, 168, 255, 255)},
                                    {Ip(10, 0, 0, 1), Ip(10, 0, 0, 3)},
                                    {Ip(224, 0, 0, 0), Ip(239, 255, 255, 255)}}));
    // This has to be an ASSERT, as the two lines after it index into the list.
    ASSERT_EQ(loaded.messages.size(), 2);
    EXPECT_TRUE(loaded.messages[0].endsWith(QStringLiteral("(linha 4).")));
    EXPECT_TRUE(loaded.messages[1].endsWith(QStringLiteral("(linha 7).")));
}

TEST(LoadRanges, MissingOrUnreadableFileGivesAnEmptyListWithoutMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Loaded missing = Load(dir.filePath(QStringLiteral("rangesnac.txt")));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.list.empty());
    EXPECT_TRUE(missing.list6.empty());
    EXPECT_TRUE(missing.messages.isEmpty());

    // A folder exists but cannot be read as a file, and counts as a failed load just as a missing
    // file does.
    const Loaded folder = Load(dir.path());
    EXPECT_FALSE(folder.ok);
    EXPECT_TRUE(folder.list.empty());
    EXPECT_TRUE(folder.messages.isEmpty());

    // An empty file does load, so ok tells a file without entries from one that could not be read.
    const Loaded empty = Load(WriteFile(dir, "empty.txt", {}));
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.list.empty());
}

TEST(CompactRanges, MergesOverlappingAndTouchingRanges)
{
    constexpr quint32 kTop = 0xFFFFFFFFu;
    const struct {
        const char* what;
        tranges input;
        tranges expected;
    } cases[] = {
        {"empty", {}, {}},
        {"one range stays", {{9, 3}}, {{9, 3}}},
        {"touching",
         {{Ip(10, 0, 0, 0), Ip(10, 0, 0, 255)}, {Ip(10, 0, 1, 0), Ip(10, 0, 1, 255)}},
         {{Ip(10, 0, 0, 0), Ip(10, 0, 1, 255)}}},
        {"a gap of one address",
         {{Ip(10, 0, 0, 0), Ip(10, 0, 0, 255)}, {Ip(10, 0, 1, 1), Ip(10, 0, 1, 255)}},
         {{Ip(10, 0, 0, 0), Ip(10, 0, 0, 255)}, {Ip(10, 0, 1, 1), Ip(10, 0, 1, 255)}}},
        {"overlapping", {{10, 20}, {15, 30}}, {{10, 30}}},
        {"contained", {{10, 100}, {20, 30}}, {{10, 100}}},
        {"unsorted", {{50, 60}, {10, 20}, {21, 25}, {40, 40}}, {{10, 25}, {40, 40}, {50, 60}}},
        {"same lower bound", {{10, 12}, {10, 30}, {10, 11}}, {{10, 30}}},
        {"chain", {{5, 6}, {1, 2}, {3, 4}}, {{1, 6}}},
        {"a wide range swallows later ones", {{1, 100}, {5, 10}, {50, 200}, {202, 300}}, {{1, 200}, {202, 300}}},
        {"duplicates", {{7, 7}, {7, 7}}, {{7, 7}}},
        {"from 0", {{1, 5}, {0, 0}}, {{0, 5}}},
        {"up to the top", {{kTop, kTop}, {kTop - 15, kTop - 1}}, {{kTop - 15, kTop}}},
        {"no wrap from the top to 0", {{kTop - 1, kTop}, {0, 0}}, {{0, 0}, {kTop - 1, kTop}}},
        {"everything", {{5, 6}, {0, kTop}, {kTop, kTop}}, {{0, kTop}}},
    };
    for (const auto& c : cases) {
        // Compaction works in place and the table is const, hence the copy.
        tranges list = c.input;
        CompactRanges(list);
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

// The compaction and the lookup as first described: keep every range that no kept range takes in, scan them all.
tranges ReferenceCompact(tranges list)
{
    // A list of one range goes back untouched, the same rule that the "one range stays" case sets
    // for CompactRanges.
    if (list.size() < 2) {
        return list;
    }
    // With the ranges in order of their lower ends, no kept range starts above r, so only the test
    // against k.upper decides. Without the sort, a later range could bridge two kept ones and
    // leave them overlapping.
    std::stable_sort(list.begin(), list.end(), [](const trange& a, const trange& b) { return a.lower < b.lower; });
    tranges kept;
    for (const trange& r : list) {
        bool taken = false;
        for (trange& k : kept) {
            // The sums are done in 64 bits because the ends of the space would wrap in 32: 0 - 1
            // has to be -1, and 0xFFFFFFFF + 1 has to stay above any address. The + 1 lets
            // touching ranges join, so {1, 2} takes in {3, 4}.
            if (qint64(k.lower) - 1 <= qint64(r.lower) && qint64(r.lower) <= qint64(k.upper) + 1) {
                k.lower = std::min(k.lower, r.lower);
                k.upper = std::max(k.upper, r.upper);
                taken = true;
            }
        }
        if (!taken) {
            kept.push_back(r);
        }
    }
    return kept;
}

// Needs no order and allows overlaps, so it can be asked about the list as the file had it.
bool ScanRanges(quint32 address, const tranges& list)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const trange& r) { return r.lower <= address && address <= r.upper; });
}

TEST(CompactRanges, LookupsAnswerAsAScanOfTheFileWould)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        // Small spans make touching, overlapping and nested ranges common; a few rounds use the edges of the space.
        const quint32 span = round % 3 == 0 ? 2000u : 0x100000u;
        // Every fifth round starts so that the largest offset lands exactly on 0xFFFFFFFF; of the
        // others, every seventh starts at 0. Elsewhere the base is random.
        const quint32 base = round % 5 == 0 ? 0xFFFFFFFFu - span : (round % 7 == 0 ? 0u : random());
        std::uniform_int_distribution<quint32> offset(0, span);
        std::uniform_int_distribution<quint32> width(0, span / 20);
        tranges file;
        const int count = int(random() % 60);
        for (int i = 0; i < count; ++i) {
            const quint32 lower = base + offset(random);
            // The width is limited to the room above lower, which keeps upper from wrapping to a
            // small number in the rounds at the top.
            const quint32 upper = lower + std::min(width(random), 0xFFFFFFFFu - lower);
            file.push_back({lower, upper});
        }
        // The original list is kept, as both the reference and the scan below work from it.
        tranges compacted = file;
        CompactRanges(compacted);
        ASSERT_EQ(compacted, ReferenceCompact(file)) << "round " << round;
        for (std::size_t i = 1; i < compacted.size(); ++i) {
            // At least one free address must lie between neighbours, or they should have been
            // merged. The sum is taken in 64 bits so that an upper end of 0xFFFFFFFF does not
            // become 0.
            ASSERT_GT(quint64(compacted[i].lower), quint64(compacted[i - 1].upper) + 1);
        }

        std::vector<quint32> probes{0, 0xFFFFFFFFu};
        for (const trange& r : file) {
            for (const quint32 edge : {r.lower - 1, r.lower, r.upper, r.upper + 1}) {
                probes.push_back(edge);
            }
        }
        for (int i = 0; i < 200; ++i) {
            probes.push_back(base + offset(random));
            probes.push_back(random());
        }
        for (const quint32 address : probes) {
            // The first check covers compaction and lookup together against the uncompacted list;
            // the second compares the lookup with a scan of the very list it searched.
            ASSERT_EQ(InRanges(address, compacted), ScanRanges(address, file)) << "round " << round << " " << address;
            ASSERT_EQ(InRanges(address, compacted), ScanRanges(address, compacted));
        }
    }
}

TEST(CompactRanges, MergesIpv6RangesAndFindsAddressesAtTheirEdges)
{
    const Address6 top = V6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    // An address is kept in two 64-bit halves, so adding one to 2001:db8::ffff:ffff:ffff:ffff has
    // to carry into the upper half to reach 2001:db8:0:1:: and merge. After 2001:db8:2::ffff comes
    // ::1:0 in the same network, which no range holds, so the range from ::1:1 stays separate. The
    // six ranges become four.
    tranges6 list{
        {V6("2001:db8:2::"), V6("2001:db8:2::ffff")},
        {V6("2001:db8::"), V6("2001:db8::ffff:ffff:ffff:ffff")},
        {V6("2001:db8:0:1::"), V6("2001:db8:0:1::5")},       // touches the one before across the 64-bit halves
        {V6("2001:db8:2::10"), V6("2001:db8:2::20")},        // inside
        {V6("2001:db8:2:0:0:0:1:1"), V6("2001:db8:2::1:7")}, // a gap of one address after 2001:db8:2::ffff
        {V6("ffff::"), top},
    };
    CompactRanges(list);
    EXPECT_EQ(list, (tranges6{{V6("2001:db8::"), V6("2001:db8:0:1::5")},
                              {V6("2001:db8:2::"), V6("2001:db8:2::ffff")},
                              {V6("2001:db8:2::1:1"), V6("2001:db8:2::1:7")},
                              {V6("ffff::"), top}}));
    // The false cases sit just outside a range, one below the first, one in the single gap and one
    // past the merged end; "::" makes sure that the range up to the top does not run on to the
    // bottom.
    const struct {
        const char* address;
        bool in;
    } probes[] = {
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", false},
        {"2001:db8::", true},
        {"2001:db8::ffff:ffff:ffff:ffff", true},
        {"2001:db8:0:1::5", true},
        {"2001:db8:0:1::6", false},
        {"2001:db8:2::1:0", false},
        {"2001:db8:2::1:1", true},
        {"::", false},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(InRanges(V6(p.address), list), p.in) << p.address;
    }
    EXPECT_FALSE(InRanges(V6("2001:db8::"), tranges6{}));
}

TEST(InRanges, EmptyListHoldsNothing)
{
    // Both ends of the space are tried, first with nothing to find and then with one range that
    // takes in the two bounds themselves.
    EXPECT_FALSE(InRanges(0, {}));
    EXPECT_FALSE(InRanges(0xFFFFFFFFu, {}));
    const tranges everything{{0, 0xFFFFFFFFu}};
    EXPECT_TRUE(InRanges(0, everything));
    EXPECT_TRUE(InRanges(0xFFFFFFFFu, everything));
}

} // namespace
} // namespace tarnivelo::sources
