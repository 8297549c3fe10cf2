/*
 * Checks how the INI store turns bytes into sections and keys, and how edits come back out as
 * bytes. Most tests parse an image in memory, read or edit it, and compare the serialized result
 * byte for byte, since the position and spelling of lines matter as much as the values. Several
 * parse that result again, so an object that has been edited must agree with a fresh read of its
 * own text. The tests that use the disk work in a temporary folder and follow the order load,
 * write, flush. There the dirty flag tells whether changes still wait to be saved, and a hook
 * makes a flush fail at a chosen step.
 */
#include "store/IniFile.h"

#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

using tarnivelo::store::IniFile;
using tarnivelo::store::WriteStep;

using tarnivelo::storetest::readBytes;
using tarnivelo::storetest::writeBytes;

namespace {

// Gives a test an object filled straight from bytes, with no load from disk. Tests that start here
// check results through serialize() and do not flush.
IniFile parsed(const QByteArray& image)
{
    // The constructor needs a path, but neither this helper nor its callers load or flush through
    // it, so the file need not exist.
    IniFile ini(QStringLiteral("/nonexistent/unused.ini"));
    ini.parse(image);
    return ini;
}

} // namespace

TEST(IniFile, MatchesNamesWithoutCaseAndTrimsBlanks)
{
    // Blanks and tabs go from around the header, the key and the value, while the blank inside "a
    // b" stays.
    const IniFile ini = parsed("[Geral]\r\n  TotDownload =  5000 \r\n\tnome\t=\t a b \r\n");
    EXPECT_EQ(ini.readInt64("geral", "totdownload", 0), 5000);
    EXPECT_EQ(ini.readInt64("GERAL", "TOTDOWNLOAD", 0), 5000);
    EXPECT_EQ(ini.readString("geral", "NOME"), "a b");
    EXPECT_FALSE(ini.value("tarifario", "totdownload").has_value());
}

TEST(IniFile, NamesMatchWhicheverStringSpellsThem)
{
    // The literal is split after \xF5 because a hex escape takes every hex digit that follows: the
    // "e" of "es" would otherwise join the escape.
    IniFile ini = parsed("[Geral]\r\nmur=1\r\n[Op\xE7\xF5"
                         "es]\r\nCor=azul\r\n"); // Windows-1252
    // The same QString object serves the write here and the read after the loop, while other
    // lookups spell the name with a fresh literal. Both ways must reach the same section.
    const QString geral = QStringLiteral("GERAL");
    ini.writeInt64(geral, "a", 2);
    // Enough sections for the tables to grow while the last name looked up is still kept.
    for (int i = 0; i < 100; ++i) {
        ini.writeInt64(QStringLiteral("S%1").arg(i), "K", i);
    }
    EXPECT_EQ(ini.readInt64(geral, "A", 0), 2);
    EXPECT_EQ(ini.readInt64("geral", "MUR", 0), 1);
    EXPECT_EQ(ini.readInt64("s57", "k", 0), 57);
    EXPECT_EQ(ini.readString(QString::fromUtf8("OPÇÕES"), "cor"), "azul");
    const IniFile back = parsed(ini.serialize());
    // Key names come back in file order and in the spelling of their lines: "mur" from the image,
    // then "a" as it was first written, although it was read as "A".
    EXPECT_EQ(back.keys("geral"), QStringList({"mur", "a"}));
    EXPECT_EQ(back.readInt64("S99", "k", 0), 99);
}

TEST(IniFile, ManyRewritesKeepEveryLineInPlace)
{
    // A meter saves its totals every minute for months: old values must not pile up, nor lines move.
    IniFile ini = parsed("; nota\r\n[geral]\r\nTotDur = 1\r\nsolto\r\n[tarifario]\r\nppmn=0.5\r\n");
    // The last pass has i = 19999, and 19999 % 7 is 0, so the final values are 19999 and "0.25".
    // The extra keys appear at i = 0, 5000, 10000 and 15000, each below the previous key and above
    // "solto", which holds no key.
    for (int i = 0; i < 20000; ++i) {
        ini.writeInt64("geral", "totdur", i);
        ini.writeString("tarifario", "PPMN", QString::number(i % 7) + ".25");
        if (i % 5000 == 0) {
            ini.writeInt64("geral", "k" + QString::number(i), i);
        }
    }
    EXPECT_EQ(ini.serialize(), "; nota\r\n[geral]\r\nTotDur=19999\r\nk0=0\r\nk5000=5000\r\nk10000=10000\r\n"
                               "k15000=15000\r\nsolto\r\n[tarifario]\r\nppmn=0.25\r\n");
    EXPECT_EQ(ini.readInt64("geral", "k10000", 0), 10000);
}

TEST(IniFile, ReadsLineEndsMixedAndWritesCrLf)
{
    // A bare CR ends a line as well: otherwise it would stay inside a value that no write can give back.
    const IniFile ini = parsed("[a]\nx=1\r\ny=2\n[b]\r\nz=3\rw=4");
    // x ends with LF, y with LF after a CRLF line, z with a bare CR, and w has no line end at all.
    // Serializing gives each of them CRLF, the last line included.
    EXPECT_EQ(ini.readInt64("a", "x", 0), 1);
    EXPECT_EQ(ini.readInt64("a", "y", 0), 2);
    EXPECT_EQ(ini.readInt64("b", "z", 0), 3);
    EXPECT_EQ(ini.readInt64("b", "w", 0), 4);
    EXPECT_EQ(ini.serialize(), QByteArray("[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\nw=4\r\n"));
}

TEST(IniFile, FirstOfDuplicateKeysIsReadAndReplaced)
{
    // The two lines differ in case alone, so they count as the same key. A write touches the first
    // copy, which is also the one that reads see.
    IniFile ini = parsed("[s]\r\nk=first\r\nK=second\r\n");
    EXPECT_EQ(ini.readString("s", "k"), "first");
    ini.writeString("s", "k", "new");
    EXPECT_EQ(ini.serialize(), QByteArray("[s]\r\nk=new\r\nK=second\r\n"));
    // Erasing takes every copy, so the old second value does not surface.
    ini.eraseKey("s", "K");
    EXPECT_FALSE(ini.value("s", "k").has_value());
    EXPECT_EQ(ini.serialize(), QByteArray("[s]\r\n"));
}

TEST(IniFile, ByteOrderMarksAtTheStartAreReadAsIfAbsent)
{
    // One mark and two in a row are both dropped. Were one left in front of "[s]", the line would
    // not be a header and k would belong to no section. The marks are not written back either.
    for (const QByteArray& marks : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF")}) {
        IniFile ini = parsed(marks + "[s]\r\nk=1\r\n");
        EXPECT_EQ(ini.readInt64("s", "k", 0), 1);
        EXPECT_EQ(ini.serialize(), QByteArray("[s]\r\nk=1\r\n"));
    }
}

TEST(IniFile, LineWithoutEqualsIsKeptButNeverMatches)
{
    // A line without "=" yields no value, so the read falls back to its default of 7 even though
    // the text equals the key's name.
    IniFile ini = parsed("[s]\r\nnovalue\r\n");
    EXPECT_FALSE(ini.value("s", "novalue").has_value());
    EXPECT_EQ(ini.readInt64("s", "novalue", 7), 7);
    ini.writeInt64("s", "novalue", 1);
    // It is not a key line either: the new key goes below the header, as in a section without keys.
    EXPECT_EQ(ini.serialize(), QByteArray("[s]\r\nnovalue=1\r\nnovalue\r\n"));
}

TEST(IniFile, LinesBeforeTheFirstSectionBelongToNone)
{
    // "[]" opens a real section whose name is empty. Lines above the first header are kept apart
    // from it, so asking for section "" does not find the orphan on the first line.
    IniFile ini = parsed("orphan=1\r\n[]\r\n[s]\r\nk=2\r\n");
    EXPECT_FALSE(ini.value("", "orphan").has_value());
    EXPECT_FALSE(ini.value("s", "orphan").has_value());
    ini.writeInt64("", "orphan", 3); // goes to the section named "" and leaves the first line alone
    EXPECT_EQ(ini.serialize(), QByteArray("orphan=1\r\n[]\r\norphan=3\r\n[s]\r\nk=2\r\n"));
}

TEST(IniFile, WriteReplacesInPlaceOrAppendsAfterTheSectionsLastKey)
{
    IniFile ini = parsed("; top\r\n[a]\r\nx=1\r\n\r\n; about b\r\n[b]\r\ny=2\r\n");
    // x changes where it stands. "new" goes right below x, before the blank line, so the comment
    // about b stays next to its header. "c" does not exist yet and gets a header at the end, which
    // "C" then matches.
    ini.writeInt64("a", "x", 10);
    ini.writeInt64("a", "new", 11);
    ini.writeInt64("c", "z", 12);
    ini.writeInt64("C", "w", 13);
    EXPECT_EQ(ini.serialize(), QByteArray("; top\r\n[a]\r\nx=10\r\nnew=11\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"
                                          "[c]\r\nz=12\r\nw=13\r\n"));
    // A section without keys takes the new key right below its header.
    IniFile empty = parsed("[a]\r\n[b]\r\n");
    empty.writeString("a", "k", "v");
    EXPECT_EQ(empty.serialize(), QByteArray("[a]\r\nk=v\r\n[b]\r\n"));
}

// How files of every odd shape read, and what a few writes make of them: every line the program does not write
// comes back byte for byte, and only the lines of the keys written change.
TEST(IniFile, OddFilesReadAndWriteBackAsTheyWere)
{
    struct Read {
        const char* section;
        const char* key;
        // nullopt means the key must be absent, which differs from a key that is present with an
        // empty value.
        std::optional<const char*> value;
    };
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    // The reads run against the parsed image before any write. The writes then run in order, and
    // "written" is the whole text expected afterwards; a case without writes shows what parsing
    // and serializing alone do to the image.
    const struct {
        const char* name;
        QByteArray image;
        std::vector<Read> reads;
        std::vector<Write> writes;
        QByteArray written;
    } cases[] = {
        {"empty", "", {{"s", "k", std::nullopt}}, {}, ""},
        {"only a byte-order mark", "\xEF\xBB\xBF", {}, {{"s", "k", "1"}}, "[s]\r\nk=1\r\n"},
        {"no final line end", "[s]\r\nk=1", {{"s", "k", "1"}}, {{"s", "j", "2"}}, "[s]\r\nk=1\r\nj=2\r\n"},
        {"blank lines kept where they are",
         "\r\n[s]\r\n\r\nk=1\r\n\r\n\r\n[t]\r\n\r\n",
         {{"s", "k", "1"}},
         {{"s", "j", "2"}, {"t", "m", "3"}},
         "\r\n[s]\r\n\r\nk=1\r\nj=2\r\n\r\n\r\n[t]\r\nm=3\r\n\r\n"},
        {"empty lines from CR CR LF and LF CR",
         "[s]\r\r\nk=1\n\rj=2",
         {{"s", "k", "1"}, {"s", "j", "2"}},
         {},
         "[s]\r\n\r\nk=1\r\n\r\nj=2\r\n"},
        {"duplicate sections read as one, new keys join the first",
         "[s]\r\na=1\r\n; s ends\r\n[t]\r\nb=2\r\n[S]\r\na=3\r\nc=4\r\n",
         {{"s", "a", "1"}, {"s", "c", "4"}, {"t", "b", "2"}},
         {{"s", "c", "5"}, {"s", "d", "6"}},
         "[s]\r\na=1\r\nd=6\r\n; s ends\r\n[t]\r\nb=2\r\n[S]\r\na=3\r\nc=5\r\n"},
        {"duplicate keys: the first is read and written",
         "[s]\r\nk=1\r\n K = 2\r\n",
         {{"S", "K", "1"}},
         {{"s", "K", "9"}},
         "[s]\r\nk=9\r\n K = 2\r\n"},
        {"a rewritten key keeps its spelling and loses its blanks",
         "[s]\r\n\tKey \t=  v w \r\nx = 1\r\n",
         {{"s", "key", "v w"}, {"s", "X", "1"}},
         {{"s", "key", "v w"}},
         "[s]\r\nKey=v w\r\nx = 1\r\n"},
        {"odd headers",
         "[s\r\n  [ t ]  rest\r\nk=1\r\n[u]]\r\nm=2\r\n[]\r\nn=3\r\n",
         {{"t", "k", "1"}, {"u", "m", "2"}, {"", "n", "3"}, {"s", "k", std::nullopt}},
         {{"s", "k", "0"}, {"T", "k", "4"}},
         "[s\r\nk=0\r\n  [ t ]  rest\r\nk=4\r\n[u]]\r\nm=2\r\n[]\r\nn=3\r\n"},
        {"comments, lines without a key and odd key lines",
         "[s]\r\n;k=1\r\n  ; j=2\r\nloose words\r\n =empty name\r\nk==2\r\n[t]\r\n",
         {{"s", "", "empty name"}, {"s", "k", "=2"}, {"s", "j", std::nullopt}, {"s", "loose words", std::nullopt}},
         {{"s", "j", "5"}},
         "[s]\r\n;k=1\r\n  ; j=2\r\nloose words\r\n =empty name\r\nk==2\r\nj=5\r\n[t]\r\n"},
        {"lines before the first header",
         "a=1\r\n; top\r\n[s]\r\n",
         {{"", "a", std::nullopt}, {"s", "a", std::nullopt}},
         {{"s", "a", "2"}},
         "a=1\r\n; top\r\n[s]\r\na=2\r\n"},
        {"a byte-order mark past the start is text",
         "[s]\r\n\xEF\xBB\xBFk=1\r\n",
         {{"s", "k", std::nullopt}},
         {},
         "[s]\r\n\xEF\xBB\xBFk=1\r\n"},
        {"every byte but the line ends comes back",
         QByteArray("[s]\r\nk=\x01\x7F\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF") + QByteArray(1, '\0') + "\r\n",
         {},
         {{"t", "k", "1"}},
         QByteArray("[s]\r\nk=\x01\x7F\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF") + QByteArray(1, '\0') +
             "\r\n[t]\r\nk=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = parsed(c.image);
        for (const Read& r : c.reads) {
            const auto expected = r.value ? std::optional<QString>(QString::fromLatin1(*r.value)) : std::nullopt;
            EXPECT_EQ(ini.value(r.section, r.key), expected) << r.section << " " << r.key;
        }
        for (const Write& w : c.writes) {
            ini.writeString(w.section, w.key, w.value);
        }
        EXPECT_EQ(ini.serialize(), c.written);
        // Each case with writes must end up dirty. That includes the one writing "v w" over a key
        // that already reads as "v w": its line loses its blanks, so the text changes although the
        // value does not.
        EXPECT_EQ(ini.dirty(), !c.writes.empty());
        // What was written reads back the same, and a second pass changes nothing.
        const IniFile back = parsed(ini.serialize());
        // No case writes the same key twice, so each value written must still be there.
        for (const Write& w : c.writes) {
            EXPECT_EQ(back.readString(w.section, w.key), QString::fromLatin1(w.value)) << w.section << " " << w.key;
        }
        EXPECT_EQ(back.serialize(), c.written);
    }
}

TEST(IniFile, WritingTheValueAKeyHoldsChangesNothing)
{
    // These lines already have the exact form a write would give them, with no blanks around "="
    // and 0.5 in its formatted shape, so the three writes leave the text as it is. The "S" and "K"
    // spellings make no difference.
    IniFile ini = parsed("[s]\r\nk=1\r\nf=0.5\r\nt=a b\r\n");
    ini.writeInt64("S", "K", 1);
    ini.writeFloat("s", "f", 0.5);
    ini.writeString("s", "t", "a b");
    EXPECT_FALSE(ini.dirty());
    // Blanks inside a value count, so a doubled one is a real change.
    ini.writeString("s", "t", "a  b");
    EXPECT_TRUE(ini.dirty());
}

TEST(IniFile, EraseSectionTakesHeaderAndLinesOfEveryCopy)
{
    // The section appears twice in different case, with another between the copies. Both copies go
    // and [geral] must still be found afterwards, although its lines have moved up.
    IniFile ini = parsed("[AutoExec]\r\n0=1\r\n1=a\r\n[geral]\r\nmur=5\r\n[autoexec]\r\n2=b\r\n");
    ini.eraseSection("AUTOEXEC");
    EXPECT_EQ(ini.serialize(), QByteArray("[geral]\r\nmur=5\r\n"));
    EXPECT_TRUE(ini.keys("AutoExec").isEmpty());
    EXPECT_EQ(ini.readInt64("geral", "mur", 0), 5);
}

TEST(IniFile, NumbersThatDoNotConvertGiveTheDefault)
{
    struct Case {
        const char* text;
        qint64 asInt;
        bool asBool;
    };
    // The expected values assume the defaults passed below, -1 and true. No text here is "-1", so
    // that result means the text did not convert. "12abc" and "1.0" are refused whole, not cut to
    // 12 or 1. The last two rows are the largest qint64 and one above it, which no longer fits.
    const Case cases[] = {
        {"42", 42, true},
        {"-7", -7, true},
        {"0", 0, false},
        {"", -1, true},
        {"abc", -1, true},
        {"12abc", -1, true},
        {"1.0", -1, true},
        {"9223372036854775807", 9223372036854775807LL, true},
        {"9223372036854775808", -1, true},
    };
    for (const Case& c : cases) {
        const IniFile ini = parsed(QByteArray("[s]\r\nk=") + c.text + "\r\n");
        EXPECT_EQ(ini.readInt64("s", "k", -1), c.asInt) << c.text;
        EXPECT_EQ(ini.readBool("s", "k", true), c.asBool) << c.text;
    }
    const IniFile missing = parsed("[s]\r\n");
    EXPECT_EQ(missing.readInt64("s", "k", 9), 9);
    EXPECT_FALSE(missing.readBool("s", "k", false));
}

TEST(IniFile, FloatsReadWithPointOnly)
{
    struct Case {
        const char* text;
        double value;
    };
    // -1.0 is the default passed below and marks a refused text. A comma is not a decimal point,
    // "nan" and "inf" are refused as well, and "1e400" lies beyond the range of a double.
    const Case cases[] = {
        {"22.3", 22.3}, {"-0.5", -0.5}, {"7", 7.0},    {"", -1.0},      {"1,5", -1.0},
        {"abc", -1.0},  {"nan", -1.0},  {"inf", -1.0}, {"1e400", -1.0},
    };
    for (const Case& c : cases) {
        const IniFile ini = parsed(QByteArray("[s]\r\nf=") + c.text + "\r\n");
        EXPECT_EQ(ini.readFloat("s", "f", -1.0), c.value) << c.text;
    }
}

TEST(IniFile, FormatFloatUsesPointAndNoExponent)
{
    struct Case {
        double value;
        const char* text;
    };
    // At most fifteen significant digits are written, without trailing zeros: 0.1 + 0.2 is stored
    // as slightly more than 0.3 and comes out as "0.3", and a third gives fifteen threes. Very
    // large and very small values are spelled out in full, so 1.5e-7 becomes "0.00000015".
    const Case cases[] = {
        {0.0, "0"},
        {2.0, "2"},
        {22.3, "22.3"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"},
        {1048576.0, "1048576"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniFile::formatFloat(c.value), QString::fromLatin1(c.text)) << c.text;
    }
}

TEST(IniFile, FloatsOfFifteenDigitsComeBackUnchanged)
{
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 rng(20251);
    std::uniform_int_distribution<int> digitCount(1, 15);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::uniform_int_distribution<int> digit(0, 9);
    IniFile ini(QStringLiteral("/nonexistent/unused.ini"));
    for (int n = 0; n < 5000; ++n) {
        // The first digit must not be zero, or the number would have fewer significant digits than
        // drawn. 1 + digit % 9 stays within 1 to 9: a drawn 8 gives 9 and a drawn 9 wraps round to
        // 1.
        QString decimal = QString::number(1 + digit(rng) % 9);
        // One digit is already there, so a count of 15 adds fourteen more and a count of 1 adds
        // none.
        for (int d = digitCount(rng); d > 1; --d) {
            decimal += QString::number(digit(rng));
        }
        // Odd rounds are negative. A decimal of up to fifteen digits survives the way through a
        // double and back, which is why the comparison below can be exact.
        const double value = (n % 2 ? -1 : 1) * QString(decimal + "e" + QString::number(exponent(rng))).toDouble();
        ini.writeFloat("s", "f", value);
        const QString text = ini.readString("s", "f");
        ASSERT_FALSE(text.contains('e') || text.contains('E')) << text.toStdString();
        ASSERT_EQ(ini.readFloat("s", "f", 0.0), value) << text.toStdString();
    }
}

TEST(IniFile, LineBreaksInAValueDoNotBreakTheFile)
{
    IniFile ini = parsed("[s]\r\nk=old\r\nnext=1\r\n");
    // Each line break becomes one blank, and CR LF counts as a single break: "a\r\nb\nc\rd" reads
    // back as "a b c d". Left as they were, the breaks would turn "b", "c" and "d" into lines of
    // their own. Both paths are covered, replacing a key and adding one.
    ini.writeString("s", "k", "a\r\nb\nc\rd");
    ini.writeString("s", "new", "x\ny");
    const IniFile back = parsed(ini.serialize());
    EXPECT_EQ(back.readString("s", "k"), "a b c d");
    EXPECT_EQ(back.readString("s", "new"), "x y");
    EXPECT_EQ(back.readInt64("s", "next", 0), 1);
    EXPECT_EQ(back.keys("s"), QStringList({"k", "next", "new"}));
}

// Whatever sequence of edits: what the object reads is what a fresh read of its own text gives.
TEST(IniFile, EditsReadTheSameAsTheTextTheyProduce)
{
    // The program's kind of names, then names that read back as something else once written: a key holding "=",
    // opening a header or a comment, blanks a read trims, a line break, a section name holding "]". Fewer steps for
    // those: each write to a section name that reads as another adds a header, so the file keeps growing.
    const struct {
        QStringList sections;
        QStringList keys;
        int steps;
    } nameSets[] = {
        {{"a", "B", "c", ""}, {"x", "Y", "z", "0", "1"}, 3000},
        {{"a", "A]", " a", "[b", "\u00E9", "\u00C9"}, {"x", "x=1", " X", "[x", ";x", "x\ny", "\u00E7"}, 1000},
    };
    for (const auto& names : nameSets) {
        const QStringList& sections = names.sections;
        const QStringList& keys = names.keys;
        std::mt19937 rng(42);
        auto pick = [&](const QStringList& list) { return list.at(static_cast<qsizetype>(rng() % list.size())); };
        // The start already holds a line above the first header, a section in two copies, x both
        // as "x" and "X", and a line without "=", so the edits meet these from the first step.
        IniFile ini = parsed("top=1\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\nnoequals\r\n[A]\r\nz=3\r\nX=4\r\n; note\r\n");
        for (int step = 0; step < names.steps; ++step) {
            // Of ten draws, seven write, one erases a key, one erases a section and one parses
            // longer text.
            const int op = static_cast<int>(rng() % 10);
            if (op < 7) {
                ini.writeInt64(pick(sections), pick(keys), step);
            } else if (op < 8) {
                ini.eraseKey(pick(sections), pick(keys));
            } else if (op < 9) {
                ini.eraseSection(pick(sections));
            } else {
                // Adds a header and a key as raw text, which the write calls would not do for a
                // name that already exists. This keeps bringing in duplicate sections and keys.
                // parse() replaces what the object held, so the old content is passed in again in
                // front.
                ini.parse(ini.serialize() + "[" + pick(sections).toLatin1() + "]\r\n" + pick(keys).toLatin1() +
                          "=dup\r\n");
            }
            const IniFile fresh = parsed(ini.serialize());
            for (const QString& section : sections) {
                // Keys are compared in order as well as by name, after each step, so a failure
                // names the first edit that made the object and its text disagree.
                ASSERT_EQ(ini.keys(section), fresh.keys(section)) << step;
                for (const QString& key : keys) {
                    ASSERT_EQ(ini.value(section, key), fresh.value(section, key)) << step;
                }
            }
        }
    }
}

TEST(IniFile, Windows1252TextRoundTrips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    const QString text = QStringLiteral("Preço 5 €, ação");
    IniFile ini(path);
    // The file does not exist yet, and loading still succeeds with empty content.
    ASSERT_TRUE(ini.load());
    ini.writeString("geral", "hintfmt", text);
    ASSERT_TRUE(ini.flush());
    const QByteArray bytes = readBytes(path);
    // The euro sign is the telling character: Windows-1252 has it at 0x80, while Latin-1 has no
    // euro sign at all. The accented letters have the same byte in both.
    EXPECT_TRUE(bytes.contains("Pre\xE7o 5 \x80, a\xE7\xE3o\r\n"));

    IniFile back(path);
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.readString("GERAL", "HintFmt"), text);
}

TEST(IniFile, SurvivesBinaryGarbage)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        QByteArray garbage(4096, '\0');
        for (char& c : garbage) {
            c = static_cast<char>(rng() % 256);
        }
        // The inserted text is nine bytes long, the same as the stretch it replaces, so the image
        // stays at 4096 bytes. It may land in the middle of a line, where it is no header; the
        // test does not depend on that.
        garbage.replace(100, 9, "[geral]\nk"); // something that looks like content among the noise
        IniFile ini = parsed(garbage);
        (void)ini.readInt64("geral", "mur", 0);
        ini.writeInt64("geral", "mur", 24303);
        // A zero character in front of the "y" must get through the writing and reading as well.
        ini.writeString("novo", "x", QString(QChar(0)) + "y");
        const QByteArray once = ini.serialize();
        const IniFile again = parsed(once);
        EXPECT_EQ(again.readInt64("geral", "mur", 0), 24303);
        // A second pass changes nothing: what we write is what we read.
        EXPECT_EQ(again.serialize(), once);
    }
}

TEST(IniFile, HandlesTenMegabyteLineAndThousandsOfSections)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.ini");
    QByteArray image;
    for (int i = 0; i < 5000; ++i) {
        image += "[s" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
    }
    const QByteArray huge(10 * 1024 * 1024, 'x');
    // "mur" stands after the huge line, so reading it shows that the line was passed over whole.
    image += "[geral]\r\nbig=" + huge + "\r\nmur=5\r\n";
    writeBytes(path, image);

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInt64("s4999", "k", 0), 4999);
    EXPECT_EQ(ini.readInt64("geral", "mur", 0), 5);
    EXPECT_EQ(ini.readString("geral", "big").size(), huge.size());
    // Adds a key to every seventh section, spread over the whole file. 4998 is 7 * 714, so s4998
    // is the last one to get it and is checked after the reload.
    for (int i = 0; i < 5000; i += 7) {
        ini.writeInt64("s" + QString::number(i), "extra", i);
    }
    ASSERT_TRUE(ini.flush());

    IniFile back(path);
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.readInt64("s4998", "extra", 0), 4998);
    EXPECT_EQ(back.readString("geral", "big").size(), huge.size());
}

TEST(IniFile, MissingFileIsEmptyAndFlushCreatesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.ini");
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_TRUE(ini.serialize().isEmpty());
    EXPECT_FALSE(ini.dirty());
    // A true flag is stored as 1.
    ini.writeBool("geral", "mvtray", true);
    EXPECT_TRUE(ini.dirty());
    ASSERT_TRUE(ini.flush());
    EXPECT_FALSE(ini.dirty());
    EXPECT_EQ(readBytes(path), QByteArray("[geral]\r\nmvtray=1\r\n"));
}

// The durable flush failing at each step: the file keeps its old content (or already holds the new one once
// the rename has happened), no temporary file stays behind, and the changes wait for the next flush.
TEST(IniFile, FlushFailingAtEachStepLeavesTheFileWhole)
{
    const QByteArray oldContent("[geral]\r\nmur=24300\r\ntotdownload=1000\r\n");
    const QByteArray newContent("[geral]\r\nmur=24300\r\ntotdownload=2000\r\n");
    // fileIsNew tells which content the disk must hold after the failure. It is true for the
    // folder sync alone, because by then the rename has put the new file in place.
    const struct {
        WriteStep step;
        bool fileIsNew;
    } cases[] = {
        {WriteStep::Create, false}, {WriteStep::Write, false},     {WriteStep::SyncFile, false},
        {WriteStep::Rename, false}, {WriteStep::SyncFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnivelo.ini");
        writeBytes(path, oldContent);

        IniFile ini(path);
        ASSERT_TRUE(ini.load());
        std::vector<WriteStep> seen;
        // Returning false makes the flush fail at that step. The steps are recorded to show that
        // the flush reached the chosen one and went no further.
        ini.setFaultHook([&](WriteStep s) {
            seen.push_back(s);
            return s != c.step;
        });
        ini.writeInt64("geral", "totdownload", 2000);
        EXPECT_FALSE(ini.flush());
        // The object stays dirty even when the new content is already on disk, since the flush did
        // not complete.
        EXPECT_TRUE(ini.dirty());
        EXPECT_EQ(seen.back(), c.step);
        EXPECT_EQ(readBytes(path), c.fileIsNew ? newContent : oldContent);
        // Hidden entries are listed too, so a leftover temporary file would show up even with a
        // hidden name.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"tarnivelo.ini"});

        // An empty hook ends the forced failures. The same object can then save its pending change
        // without a new load or write.
        ini.setFaultHook({});
        EXPECT_TRUE(ini.flush());
        EXPECT_FALSE(ini.dirty());
        EXPECT_EQ(readBytes(path), newContent);
    }
}

TEST(IniFile, FileThatCannotBeReadIsNeverOverwritten)
{
    QTemporaryDir dir;
    // Something exists where the file should be but cannot be read as one; replacing it with the defaults
    // would lose whatever it held.
    const QString path = dir.filePath("tarnivelo.ini");
    // A folder at the path makes the read fail without relying on file permissions, which some
    // accounts may bypass.
    ASSERT_TRUE(QDir().mkdir(path));
    IniFile ini(path);
    EXPECT_FALSE(ini.load());
    bool attempted = false;
    // The hook would let each step pass, so the refusal has to come from the failed load. That it
    // is not called shows the flush gave up before its first step.
    ini.setFaultHook([&](WriteStep) {
        attempted = true;
        return true;
    });
    ini.writeInt64("geral", "mur", 1);
    EXPECT_FALSE(ini.flush());
    EXPECT_FALSE(attempted);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(IniFile, WindowKeysAreWrittenTogetherAndReadWithTheirDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarnivelo.ini"));
    // "abc" is not a number and 99999999999 does not fit a 32-bit int, so both must give the
    // caller's default. "width" is missing and does the same, while c0 holds a usable 50.
    writeBytes(path, "[minivis]\r\ntop=abc\r\nleft=99999999999\r\n[verreg]\r\nc0=50\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readWindowInt("minivis", "top", 1), 1);
    EXPECT_EQ(ini.readWindowInt("minivis", "left", 1045), 1045);
    EXPECT_EQ(ini.readWindowInt("minivis", "width", 160), 160);
    EXPECT_EQ(ini.readWindowInt("verreg", "c0", 80), 50);

    // There is no flush() here: the call itself puts the keys on disk and leaves nothing pending.
    // Existing keys are replaced in place, and new ones follow the section's last key in the order
    // given. Numbers, flags and text can be mixed; true becomes 1.
    ASSERT_TRUE(ini.writeWindowKeys("minivis", {{"top", -3}, {"left", 1045}, {"visivel", true}}));
    ASSERT_TRUE(ini.writeWindowKeys("verreg", {{"vrcols", QStringLiteral("1,3,2")}, {"windowstate", 2}}));
    EXPECT_FALSE(ini.dirty());
    EXPECT_EQ(readBytes(path), "[minivis]\r\ntop=-3\r\nleft=1045\r\nvisivel=1\r\n[verreg]\r\nc0=50\r\nvrcols=1,3,2\r\n"
                               "windowstate=2\r\n");
}
