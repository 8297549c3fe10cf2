/*
 * Checks the expansion of %name% marks into figures from the current connection, the month totals
 * and the version. Single cases pin down each value, then the order of replacement, which matters
 * because a connection name or address may itself contain marks or join the text around it into
 * one. The last test builds random templates and compares the expansion with a plain reference
 * that replaces one name after another. The expand() helper supplies a fixed version and, unless
 * told otherwise, an empty connection and empty totals.
 */
#include "rules/Placeholders.h"
#include "rules/Settings.h"

#include "rules/ListText.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnivelo::rules;

namespace {

const QString kVersion = QStringLiteral("3.0.1.7");
const QString kEuroText = QString(QChar(0x20AC));

QString expand(const QString& text, const CurrentConnection& conn = {}, const MonthTotals& totals = {})
{
    return ExpandPlaceholders(text, conn, totals, kVersion);
}

// Small distinct figures, all below 1 024 bytes so each shows as a plain count.
CurrentConnection sampleConnection()
{
    CurrentConnection conn;
    conn.connected = true;
    conn.inicio = Moment::fromDate(QDate(2024, 3, 5), QTime(7, 8, 9));
    conn.sduracao = 3725;
    conn.custol = 1.5;
    conn.econ = true;
    conn.nomlig = QStringLiteral("Ligação a Internet rápida");
    conn.ippub = QStringLiteral("192.0.2.1");
    // The six figures are, in order, download, upload, downnac, upnac, downint and upint. The
    // second set differs by one in each, so reading the wrong set or field changes the expected
    // text.
    conn.counted = TrafficCounters{100, 200, 30, 40, 50, 60};
    conn.c = TrafficCounters{101, 201, 31, 41, 51, 61};
    conn.vdown = 2048;
    conn.vup = 512;
    return conn;
}

MonthTotals sampleTotals()
{
    MonthTotals totals;
    totals.totdur = 100;
    totals.totcusto = 2.25;
    totals.custotraf = 0.5;
    totals.tot = TrafficCounters{1, 2, 3, 4, 5, 6};
    totals.totc = TrafficCounters{10, 20, 30, 40, 50, 60};
    return totals;
}

} // namespace

TEST(Placeholders, EveryPlaceholderWhileConnected)
{
    // While connected, the month figures include the open connection: %totdur% is 100 + 3725 =
    // 3825 seconds, or 01:03:45, and %totcusto% is 2.25 + 0.5 + 1.5 = 4.25. The downup forms add
    // download and upload only, as the other four counters are not part of that sum: %totcdownup%
    // is 10 + 20 + 101 + 201 = 332.
    const CurrentConnection conn = sampleConnection();
    const MonthTotals totals = sampleTotals();
    const std::pair<const char*, QString> cases[] = {
        {"%datainicio%", "05-03-2024"},
        {"%horainicio%", "07:08:09"},
        {"%duracao%", "01:02:05"},
        {"%custo%", "1.50 " + kEuroText},
        {"%download%", "100 B"},
        {"%upload%", "200 B"},
        {"%downnac%", "30 B"},
        {"%upnac%", "40 B"},
        {"%downint%", "50 B"},
        {"%upint%", "60 B"},
        {"%downup%", "300 B"},
        {"%cdownload%", "101 B"},
        {"%cupload%", "201 B"},
        {"%cdownnac%", "31 B"},
        {"%cupnac%", "41 B"},
        {"%cdownint%", "51 B"},
        {"%cupint%", "61 B"},
        {"%cdownup%", "302 B"},
        {"%vdown%", "2.00 KB/s"},
        {"%vup%", "0.50 KB/s"},
        {"%periodo%", QStringLiteral("Económico")},
        {"%nomlig%", QStringLiteral("Ligação a Internet rápida")},
        {"%nomligpeq%", QStringLiteral("Ligação a...")},
        {"%ippub%", "192.0.2.1"},
        {"%ver%", "3.0.1.7"},
        {"%totdur%", "01:03:45"},
        {"%totcusto%", "4.25 " + kEuroText},
        {"%totdownload%", "101 B"},
        {"%totupload%", "202 B"},
        {"%totdownnac%", "33 B"},
        {"%totupnac%", "44 B"},
        {"%totdownint%", "55 B"},
        {"%totupint%", "66 B"},
        {"%totdownup%", "303 B"},
        {"%totcdownload%", "111 B"},
        {"%totcupload%", "221 B"},
        {"%totcdownnac%", "61 B"},
        {"%totcupnac%", "81 B"},
        {"%totcdownint%", "101 B"},
        {"%totcupint%", "121 B"},
        {"%totcdownup%", "332 B"},
    };
    for (const auto& [name, text] : cases) {
        // The angle brackets show that the text around a mark is kept and that the value brings no
        // extra spaces.
        EXPECT_EQ(expand(QStringLiteral("<") + QLatin1String(name) + QStringLiteral(">"), conn, totals),
                  QStringLiteral("<") + text + QStringLiteral(">"))
            << name;
    }
}

TEST(Placeholders, WithNoConnectionOpenTheMonthShowsTheTotalsAlone)
{
    CurrentConnection conn = sampleConnection();
    conn.connected = false;
    conn.vdown = 0;
    const MonthTotals totals = sampleTotals();
    // The last connection is still shown as such.
    EXPECT_EQ(expand("%duracao% %download% %nomlig% %vdown%", conn, totals),
              QStringLiteral("01:02:05 100 B Ligação a Internet rápida 0.00 KB/s"));
    // Only the stored totals remain: 100 seconds is 00:01:40 and the cost is 2.25 + 0.5 = 2.75,
    // without the 1.50 of the closed connection.
    EXPECT_EQ(expand("%totdur%|%totcusto%|%totdownload%|%totdownup%|%totcupint%|%totcdownup%", conn, totals),
              "00:01:40|2.75 " + kEuroText + "|1 B|3 B|60 B|30 B");
}

TEST(Placeholders, MonthBytesAddTheOpenConnection)
{
    CurrentConnection conn;
    MonthTotals totals;
    totals.tot.download = 1536;
    conn.counted.download = 512;
    conn.connected = true;
    // The bytes are added before formatting: 1536 + 512 = 2048, which is exactly 2.00 KB.
    EXPECT_EQ(expand("%totdownload%", conn, totals), "2.00 KB");
    conn.connected = false;
    EXPECT_EQ(expand("%totdownload%", conn, totals), "1.50 KB");
}

TEST(Placeholders, NothingYetShowsZeros)
{
    EXPECT_EQ(expand(Options().hintfmt), "D: 0 B, U: 0 B");
    // An unset start shows as midnight of 30-12-1899, day zero of the OLE Automation date count.
    EXPECT_EQ(expand("%datainicio% %horainicio% %custo% %totcusto%"),
              "30-12-1899 00:00:00 0.00 " + kEuroText + " 0.00 " + kEuroText);
}

TEST(Placeholders, ShortName)
{
    // The name is cut before its second space, or before the only one if there is just one. With
    // no space nothing is kept but the dots, and a leading space counts: " a b" is cut before its
    // third character.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Ligação a Internet rápida"), QStringLiteral("Ligação a...")},
        {"Rede local", "Rede..."},
        {"eth0", "..."},
        {"", "..."},
        {" a b", " a..."},
    };
    for (const auto& [name, text] : cases) {
        CurrentConnection conn;
        conn.nomlig = name;
        EXPECT_EQ(expand("%nomligpeq%", conn), text) << name.toStdString();
    }
}

TEST(Placeholders, OnlyKnownLowerCaseNamesAreReplaced)
{
    EXPECT_EQ(expand("%TOTDUR% %Totdur% %nada% 100% %"), "%TOTDUR% %Totdur% %nada% 100% %");
    EXPECT_EQ(expand("%totdur%%totdur% e %totdur%"), "00:00:0000:00:00 e 00:00:00");
    // The backslash and "n" stay as two characters here; expansion does not turn them into a line
    // break.
    EXPECT_EQ(expand("D: %totdownload%\\nU: %totupload%"), "D: 0 B\\nU: 0 B");
    EXPECT_EQ(expand(""), "");
    EXPECT_EQ(expand("sem marcas"), "sem marcas");
}

TEST(Placeholders, ReplacementIsOnePlaceholderAfterAnother)
{
    CurrentConnection conn;
    conn.ippub = QStringLiteral("198.51.100.4");

    // A name brings in placeholders: later ones are expanded, earlier ones and itself stay.
    conn.nomlig = QStringLiteral("%vdown% %nomlig% %ippub% %totdur%");
    // %vdown% comes before %nomlig% in the replacement order, so its turn has passed when the name
    // brings it in. %ippub% and %totdur% come after and are still expanded.
    EXPECT_EQ(expand("[%nomlig%]", conn), "[%vdown% %nomlig% 198.51.100.4 00:00:00]");

    // An empty name joins its neighbours into a placeholder that comes later.
    conn.nomlig.clear();
    EXPECT_EQ(expand("%tot%nomlig%dur%", conn), "00:00:00");
    EXPECT_EQ(expand("%totd%nomlig%ur%", conn), "00:00:00");
    // A name of bare letters can join them too.
    conn.nomlig = QStringLiteral("dur");
    EXPECT_EQ(expand("%tot%nomlig%%", conn), "00:00:00");
    // A figure cannot.
    EXPECT_EQ(expand("%tot%duracao%dur%", conn), "%tot00:00:00dur%");

    // Replacing one can break another that overlaps it.
    EXPECT_EQ(expand("%download%upload%"), "0 Bupload%");
}

TEST(Placeholders, NameHoldingItsOwnPlaceholderIsInsertedOnce)
{
    CurrentConnection conn;
    conn.nomlig = QStringLiteral("%nomlig%%nomlig%");
    const QString once = expand("%nomlig%%nomlig%", conn);
    // Both marks are replaced by a name that holds two, giving four; the inserted ones are not
    // looked at again in the same pass, or this would never end.
    EXPECT_EQ(once, "%nomlig%%nomlig%%nomlig%%nomlig%");
    // Expanding the result again grows it once more, no faster.
    EXPECT_EQ(expand(once, conn).size(), 2 * once.size());
}

TEST(Placeholders, OverlappingPlaceholdersOfTheSameName)
{
    // Matching runs from left to right, so the first mark uses up the shared percent sign and the
    // rest is plain text.
    EXPECT_EQ(expand("%vup%vup%"), "0.00 KB/svup%");
    EXPECT_EQ(expand("%%vup%%"), "%0.00 KB/s%");
}

// The expansion takes shortcuts when no value can interact with the text; whatever the shortcut, the result must
// be that of replacing each placeholder in turn.
TEST(Placeholders, AgreesWithReplacingEachPlaceholderInTurn)
{
    // The order of this table is the order of replacement, and the reference loop below walks it
    // as it stands. Moving a name changes the expected result wherever one value creates or breaks
    // another mark.
    static const char* const names[] = {
        "%datainicio%",  "%horainicio%", "%duracao%",     "%custo%",       "%download%",     "%upload%",
        "%downnac%",     "%upnac%",      "%downint%",     "%upint%",       "%downup%",       "%cdownload%",
        "%cupload%",     "%cdownnac%",   "%cupnac%",      "%cdownint%",    "%cupint%",       "%cdownup%",
        "%vdown%",       "%vup%",        "%periodo%",     "%nomlig%",      "%nomligpeq%",    "%ippub%",
        "%ver%",         "%totdur%",     "%totcusto%",    "%totdownload%", "%totupload%",    "%totdownnac%",
        "%totupnac%",    "%totdownint%", "%totupint%",    "%totdownup%",   "%totcdownload%", "%totcupload%",
        "%totcdownnac%", "%totcupnac%",  "%totcdownint%", "%totcupint%",   "%totcdownup%",
    };
    // Fragments that can join into names across a replaced value, and the free-text placeholders that do it.
    static const char* const pieces[] = {"%", "%tot", "dur%", "%c", "up", "load%", "dur", "d", " ", "x", "%%", "A"};
    static const char* const freeText[] = {"%nomlig%", "%nomligpeq%", "%ippub%", "%ver%"};
    static const char* const letters[] = {"", "dur", "d", "up", "load", "x"};
    // A fixed seed repeats the same templates on each run. Taking the remainder instead of using a
    // standard distribution keeps the sequence the same across standard libraries too.
    std::mt19937 random(20240305);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto text = [&](int parts) {
        QString t;
        for (int i = 0; i < parts; ++i) {
            // Values 2 and 3 both reach the default, so about half of the parts are loose
            // fragments, and a quarter each are names from the full table and free-text marks.
            switch (pick(4)) {
            case 0: t += QLatin1String(names[pick(std::size(names))]); break;
            case 1: t += QLatin1String(freeText[pick(std::size(freeText))]); break;
            default: t += QLatin1String(pieces[pick(std::size(pieces))]); break;
            }
        }
        return t;
    };

    const MonthTotals totals = sampleTotals();
    for (int round = 0; round < 2000; ++round) {
        CurrentConnection conn = sampleConnection();
        conn.connected = pick(2) == 0;
        conn.nomlig = pick(2) == 0 ? text(pick(4)) : QLatin1String(letters[pick(std::size(letters))]);
        conn.ippub = pick(2) == 0 ? text(pick(3)) : QLatin1String(letters[pick(std::size(letters))]);
        const QString version = text(pick(2));

        // Plain names and addresses give the values of the free-text placeholders without further expansion.
        CurrentConnection plain = conn;
        plain.nomlig = QStringLiteral("N");
        plain.ippub = QStringLiteral("I");
        // The position counts from 1, so left(p - 1) below drops the space itself; 0 means no
        // space and leaves only the dots.
        const int p = SeparatorPosition(QLatin1Char(' '), conn.nomlig, 2);
        QString reference = text(1 + pick(8));
        // The template is copied before the loop, which changes the reference in place.
        const QString templ = reference;
        for (const char* name : names) {
            const QString key = QLatin1String(name);
            QString value;
            if (key == "%nomlig%") {
                value = conn.nomlig;
            } else if (key == "%nomligpeq%") {
                value = (p > 0 ? conn.nomlig.left(p - 1) : QString()) + "...";
            } else if (key == "%ippub%") {
                value = conn.ippub;
            } else if (key == "%ver%") {
                value = version;
            } else {
                // Figures come from expanding the mark alone, so no neighbouring text can affect
                // them. Their formats are covered by the earlier tests; this one is about order
                // and joining.
                value = ExpandPlaceholders(key, plain, totals, version);
            }
            // QString::replace does not search the text it has just inserted, which is why a name
            // holding its own mark goes in only once for each occurrence.
            reference.replace(key, value);
        }
        ASSERT_EQ(ExpandPlaceholders(templ, conn, totals, version), reference)
            << templ.toStdString() << " / " << conn.nomlig.toStdString() << " / " << conn.ippub.toStdString();
    }
}
