/*
 * Checks which usage warnings are due for a month and how they are worded. Each case starts from
 * the same plain settings, month totals and connection, changes a few fields through a lambda, and
 * hands the result to DueAvisos together with a fixed time. Two lists come back: the warnings to
 * show and the ids to remember. Remembered ids return through the avisados text of the month
 * totals, which keeps a warning from being given twice; the last test covers the conversion
 * between that text and a list.
 */
#include "rules/AvisoRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tarnivelo::rules {
// Failures name the warnings instead of dumping their bytes.
void PrintTo(const Aviso& aviso, std::ostream* os)
{
    *os << '{' << aviso.id.toStdString() << ": " << aviso.text.toStdString() << '}';
}
} // namespace tarnivelo::rules

using namespace tarnivelo::rules;

namespace {

// 2 to the power 30. The 64-bit type matters: 5 * kGiB is 5368709120, which does not fit in 32
// bits.
constexpr qint64 kGiB = 1073741824;

using Change = std::function<void(Settings&, MonthTotals&, CurrentConnection&)>;

// One scenario with its expected outcome. avisos and ids are separate because they can differ: two
// thresholds crossed together give one warning but two ids.
struct Case {
    const char* name;
    Change change;
    QList<Aviso> avisos;
    QStringList ids;
    // Kept last so that a case can leave it out of its braces. The default lies inside March 2024,
    // the month that run() sets.
    QDateTime now = QDateTime(QDate(2024, 3, 13), QTime(10, 0));
};

// The month of March 2024 (mur 24291). No automatic reset unless a case sets one, so only the cases that ask for
// an estimate get one.
AvisosDue run(const Case& c)
{
    Settings settings;
    // Set before the case's change runs, so that a case can still switch the reset on.
    settings.top.diareset = 0;
    MonthTotals totals;
    // Year times 12 plus the month counted from 1: 2024 * 12 + 3 = 24291.
    totals.mur = 24291;
    CurrentConnection conn;
    c.change(settings, totals, conn);
    return DueAvisos(settings, totals, conn, c.now);
}

// Compares both lists in order, so a case also fixes the sequence of its warnings. The trace
// carries the case name into any failure.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AvisosDue due = run(c);
        EXPECT_EQ(due.avisos, c.avisos);
        EXPECT_EQ(due.ids, c.ids);
    }
}

// Converts explicitly from UTF-8 because the expected texts hold accented letters and the euro
// sign.
Aviso aviso(const char* id, const char* text)
{
    return {QString::fromUtf8(id), QString::fromUtf8(text)};
}

const QString kTot80 = QStringLiteral("tot80");
const QString kTot100 = QStringLiteral("tot100");

} // namespace

// Cases that leave limiares alone run on the default thresholds, 80 and 100. With diareset at 0 no
// estimate can join in, so each result comes from the thresholds.
TEST(AvisoRules, ThresholdsOfEachIncludedAmount)
{
    const auto total5 = [](Settings& s) { s.top.trafinctot = 5 * kGiB; };
    check({
        {"80% of the national amount, the brief's own figures",
         [](Settings& s, MonthTotals& t, CurrentConnection&) {
             // 4 of 5 GiB is exactly 80%, and reaching a threshold is enough to give it.
             s.top.trafincnac = 5 * kGiB;
             t.tot.downnac = 4 * kGiB;
         },
         {aviso("nac80", "Já usou 80% do tráfego nacional incluído: 4.00 GB de 5.00 GB.")},
         {QStringLiteral("nac80")}},
        {"a byte short of 80% is nothing yet",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // One byte below the threshold. With two decimals this amount would also show as 4.00
             // GB, so the comparison has to use bytes and not the displayed figure.
             t.tot.download = 4 * kGiB - 1;
         },
         {},
         {}},
        {"100% of the international amount",
         [](Settings& s, MonthTotals& t, CurrentConnection&) {
             s.top.trafincint = 2 * kGiB;
             t.tot.downint = 2 * kGiB;
             // int80 counts as given earlier, which is why int100 is the one new id here.
             t.avisados = QStringLiteral("int80");
         },
         {aviso("int100", "Já usou 100% do tráfego internacional incluído: 2.00 GB de 2.00 GB.")},
         {QStringLiteral("int100")}},
        {"both crossed at once: only the highest is told, both remembered",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // 6 of 5 GiB is 120%, yet the text names the threshold, 100. Remembering tot80 as
             // well stops the lower warning from turning up after the higher one.
             t.tot.download = 6 * kGiB;
         },
         {aviso("tot100", "Já usou 100% do tráfego total incluído: 6.00 GB de 5.00 GB.")},
         {kTot80, kTot100}},
        {"thresholds already given are not given again",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             t.tot.download = 6 * kGiB;
             t.avisados = QStringLiteral("tot80,tot100");
         },
         {},
         {}},
        {"a threshold given, the next not reached",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // 4.5 of 5 GiB is 90%, between the two default thresholds.
             t.tot.download = 4 * kGiB + kGiB / 2;
             t.avisados = QStringLiteral("tot80");
         },
         {},
         {}},
        {"the user's own thresholds",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // The list accepts a percent sign and a semicolon, and it replaces the defaults. 2.5
             // of 5 GiB meets 50; 150 would take 7.5 GiB.
             s.avisos.limiares = QStringLiteral("50%; 150");
             t.tot.download = 5 * kGiB / 2;
         },
         {aviso("tot50", "Já usou 50% do tráfego total incluído: 2.50 GB de 5.00 GB.")},
         {QStringLiteral("tot50")}},
        {"upload counts only when the tariff counts it: off",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // 3 GiB down is 60%. Adding the upload would make 4 GiB and reach 80%, so an empty
             // result shows the upload was left out.
             t.tot.download = 3 * kGiB;
             t.tot.upload = 1 * kGiB;
         },
         {},
         {}},
        {"upload counts only when the tariff counts it: on",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // The same traffic as in the case above; this switch alone moves the sum from 3 to 4
             // GiB.
             s.top.trafconsidup = true;
             t.tot.download = 3 * kGiB;
             t.tot.upload = 1 * kGiB;
         },
         {aviso("tot80", "Já usou 80% do tráfego total incluído: 4.00 GB de 5.00 GB.")},
         {kTot80}},
        {"the open connection's counted bytes are the month's",
         [&](Settings& s, MonthTotals& t, CurrentConnection& c) {
             total5(s);
             t.tot.download = 3 * kGiB;
             c.connected = true;
             // The 4.00 GB in the text is 3 from the totals plus this 1. Using the 2 GiB set on
             // the next line instead would make 5 and give tot100.
             c.counted.download = 1 * kGiB;
             c.c.download = 2 * kGiB;
         },
         {aviso("tot80", "Já usou 80% do tráfego total incluído: 4.00 GB de 5.00 GB.")},
         {kTot80}},
        {"a connection that has ended is already in the totals",
         [&](Settings& s, MonthTotals& t, CurrentConnection& c) {
             total5(s);
             t.tot.download = 3 * kGiB;
             // With the connection closed its 1 GiB is left out. Counting it again would make 4
             // GiB and give tot80.
             c.connected = false;
             c.counted.download = 1 * kGiB;
         },
         {},
         {}},
        {"traffic outside the counted set does not count",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             total5(s);
             // totc is a separate set from tot: 6 GiB here would be 120% of the amount if it were
             // used.
             t.totc.download = 6 * kGiB;
         },
         {},
         {}},
        {"each scope is judged on its own, in the tariff's order",
         [](Settings& s, MonthTotals& t, CurrentConnection&) {
             // Total stands at 90%, national at 80% and international at 50%, so the first two
             // warn. The total comes from its own counter and not from the sum of the other two,
             // which is 4.5 GiB.
             s.top.trafinctot = 10 * kGiB;
             s.top.trafincnac = 5 * kGiB;
             s.top.trafincint = 1 * kGiB;
             t.tot.download = 9 * kGiB;
             t.tot.downnac = 4 * kGiB;
             t.tot.downint = kGiB / 2;
         },
         {aviso("tot80", "Já usou 80% do tráfego total incluído: 9.00 GB de 10.00 GB."),
          aviso("nac80", "Já usou 80% do tráfego nacional incluído: 4.00 GB de 5.00 GB.")},
         {kTot80, QStringLiteral("nac80")}},
        {"no included amount, no warning",
         [](Settings&, MonthTotals& t, CurrentConnection&) { t.tot.download = 100 * kGiB; },
         {},
         {}},
        {"a negative amount from a damaged file is none",
         [](Settings& s, MonthTotals& t, CurrentConnection&) {
             // Treated like an amount of zero. Taken literally, 100 bytes would be far above it
             // and every threshold would be crossed.
             s.top.trafinctot = -5;
             t.tot.download = 100;
         },
         {},
         {}},
        {"the largest counts do not wrap",
         [](Settings& s, MonthTotals& t, CurrentConnection&) {
             // Usage is 100% of the amount and the threshold is 1000%, so nothing is due.
             // Multiplied out in wrapping 64-bit arithmetic, the sides would be -100 for the usage
             // and -1000 for the threshold, and the warning would come out.
             s.top.trafinctot = std::numeric_limits<qint64>::max();
             s.avisos.limiares = QStringLiteral("1000");
             t.tot.download = std::numeric_limits<qint64>::max();
         },
         {},
         {}},
    });
}

TEST(AvisoRules, SwitchedOff)
{
    // Crosses the traffic thresholds (6 of 5 GiB) and the budget (30.00 over 1.00) at once, so a
    // switch that silences one kind alone would show. The cases call it first and then change a
    // single setting.
    const Change deepInTheMonth = [](Settings& s, MonthTotals& t, CurrentConnection&) {
        s.top.trafinctot = 5 * kGiB;
        s.avisos.orcamento = QStringLiteral("1");
        t.tot.download = 6 * kGiB;
        t.totcusto = 30.0;
    };
    check({
        {"warnings off",
         [&](Settings& s, MonthTotals& t, CurrentConnection& c) {
             deepInTheMonth(s, t, c);
             s.avisos.activos = false;
         },
         {},
         {}},
        {"thresholds that do not read switch every warning off",
         [&](Settings& s, MonthTotals& t, CurrentConnection& c) {
             deepInTheMonth(s, t, c);
             // The readable 80 is not rescued: one bad entry spoils the whole list, and the budget
             // warning goes silent with it.
             s.avisos.limiares = QStringLiteral("80, lots");
         },
         {},
         {}},
        {"no thresholds: the budget alone",
         [&](Settings& s, MonthTotals& t, CurrentConnection& c) {
             deepInTheMonth(s, t, c);
             // An empty list is valid, unlike an unreadable one, so the budget is still judged.
             s.avisos.limiares = QString();
         },
         {aviso("orcamento", "O custo do mês (30.00 €) passou o orçamento de 1.00 €.")},
         {QStringLiteral("orcamento")}},
    });
}

// March 2024 runs from the 1st to the 1st of April: 31 days. On the 11th at 00:00, 10 days have gone.
TEST(AvisoRules, MonthEndEstimate)
{
    // Sets the reset day and the amount together. Cases that need another reset day have to change
    // it after this call.
    const auto march = [](Settings& s, qint64 included) {
        s.top.diareset = 1;
        s.top.trafinctot = included;
    };
    // Midnight, so exactly ten whole days have gone and the estimate is the usage times 3.1.
    const QDateTime eleventh(QDate(2024, 3, 11), QTime(0, 0));
    check({
        {"11 MB in 10 days is 34.1 MB in 31: 31 MB is reached after 28.2 days",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             // 31 / 11 * 10 is 28.2 days, and 28.2 days after 1 March falls on the 29th. Usage is
             // only 35% of the amount, so no threshold adds a warning.
             march(s, 31'000'000);
             t.tot.download = 11'000'000;
         },
         {aviso("esttot", "Ao ritmo actual, o tráfego total incluído acaba a 29-03-2024.")},
         {QStringLiteral("esttot")},
         eleventh},
        {"an estimate that ends exactly on the amount does not pass it",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             // 10 MB times 3.1 is 31 MB, equal to the amount; the estimate has to exceed it.
             t.tot.download = 10'000'000;
         },
         {},
         {},
         eleventh},
        {"a byte more passes it, in the month's last hour",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             // The estimate becomes 31,000,003, just above the amount. The amount then runs out a
             // fraction of a second before 1 April, so the date is still the 31st.
             t.tot.download = 10'000'001;
         },
         {aviso("esttot", "Ao ritmo actual, o tráfego total incluído acaba a 31-03-2024.")},
         {QStringLiteral("esttot")},
         eleventh},
        {"the brief's international example: 10 MB in 10 days of December, 22.5 MB included",
         [](Settings& s, MonthTotals& t, CurrentConnection&) {
             s.top.diareset = 1;
             // December is the year times 12 plus 12, which is also the next year times 12 plus 0.
             // Reading the month back has to give December 2026. At 1 MB a day, 22.5 MB lasts
             // until noon on the 23rd.
             t.mur = 2026 * 12 + 12;
             s.top.trafincint = 22'500'000;
             t.tot.downint = 10'000'000;
         },
         {aviso("estint", "Ao ritmo actual, o tráfego internacional incluído acaba a 23-12-2026.")},
         {QStringLiteral("estint")},
         QDateTime(QDate(2026, 12, 11), QTime(0, 0))},
        {"not in the first two days",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             // One second short of two full days. The pace would pass the amount easily, so the
             // elapsed time is what holds the warning back.
             t.tot.download = 20'000'000;
         },
         {},
         {},
         QDateTime(QDate(2024, 3, 2), QTime(23, 59, 59))},
        {"from the third day on: 20 MB in 2 days reaches 31 MB after 3.1 days",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             // The same usage with exactly two days gone: 10 MB a day, and 3.1 days after 1 March
             // is the 4th.
             t.tot.download = 20'000'000;
         },
         {aviso("esttot", "Ao ritmo actual, o tráfego total incluído acaba a 04-03-2024.")},
         {QStringLiteral("esttot")},
         QDateTime(QDate(2024, 3, 3), QTime(0, 0))},
        {"without an automatic reset there is no month to estimate",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             s.top.diareset = 0;
             t.tot.download = 11'000'000;
         },
         {},
         {},
         eleventh},
        {"a reset day the calendar month lacks gives no estimate",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             s.top.diareset = 30;
             // February 2024, where a reset on the 30th has no date to start the month from.
             t.mur = 2024 * 12 + 2;
             t.tot.download = 11'000'000;
         },
         {},
         {},
         eleventh},
        {"an amount already used up is told by its threshold alone",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             // The estimate would be 96.1 MB, but a date for something already used up would say
             // nothing. The text shows 29.56 MB because it divides by 1048576.
             t.tot.download = 31'000'000;
         },
         {aviso("tot100", "Já usou 100% do tráfego total incluído: 29.56 MB de 29.56 MB.")},
         {kTot80, kTot100},
         eleventh},
        {"an estimate already given",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             march(s, 31'000'000);
             t.tot.download = 11'000'000;
             t.avisados = QStringLiteral("esttot");
         },
         {},
         {},
         eleventh},
        {"no traffic, no estimate",
         [&](Settings& s, MonthTotals&, CurrentConnection&) { march(s, 31'000'000); },
         {},
         {},
         eleventh},
    });
}

// The cost is compared as shown, in whole cents: 25.004 counts as 25.00 and does not pass a budget
// of 25, while 25.01 does. The budget is text typed by the user, and an empty or unreadable one
// gives no warning.
TEST(AvisoRules, Budget)
{
    const auto budget = [](Settings& s, MonthTotals& t, const char* orcamento, double totcusto, double custotraf) {
        s.avisos.orcamento = QString::fromUtf8(orcamento);
        t.totcusto = totcusto;
        t.custotraf = custotraf;
    };
    const QList<Aviso> none;
    check({
        {"time and traffic cost together pass it",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) { budget(s, t, "25", 20.0, 5.01); },
         {aviso("orcamento", "O custo do mês (25.01 €) passou o orçamento de 25.00 €.")},
         {QStringLiteral("orcamento")}},
        {"the open connection's time cost counts",
         [&](Settings& s, MonthTotals& t, CurrentConnection& c) {
             // A decimal comma is accepted. Without the open connection the cost is 24.50, under
             // the budget; its 1.50 brings it to 26.00.
             budget(s, t, "25,50", 20.0, 4.5);
             c.connected = true;
             c.custol = 1.5;
         },
         {aviso("orcamento", "O custo do mês (26.00 €) passou o orçamento de 25.50 €.")},
         {QStringLiteral("orcamento")}},
        {"reaching the budget is not passing it",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) { budget(s, t, "25", 20.0, 5.0); },
         none,
         {}},
        {"less than a cent above, as shown, is not passing it",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) { budget(s, t, "25", 20.0, 5.004); },
         none,
         {}},
        {"no budget",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) { budget(s, t, "", 1000.0, 0.0); },
         none,
         {}},
        {"a budget that does not read",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) { budget(s, t, "muito", 1000.0, 0.0); },
         none,
         {}},
        {"given already",
         [&](Settings& s, MonthTotals& t, CurrentConnection&) {
             budget(s, t, "25", 30.0, 0.0);
             // The space after the comma must be trimmed, or the id would not match and the
             // warning would repeat.
             t.avisados = QStringLiteral("tot80, orcamento");
         },
         none,
         {}},
    });
}

TEST(AvisoRules, MonthListText)
{
    // Reading is lenient: spaces around an id are trimmed and the empty entry between two commas
    // is dropped.
    EXPECT_EQ(AvisadosIds(QStringLiteral("nac80, estint,,orcamento ")),
              (QStringList{QStringLiteral("nac80"), QStringLiteral("estint"), QStringLiteral("orcamento")}));
    EXPECT_TRUE(AvisadosIds(QString()).isEmpty());
    // Writing uses bare commas, a form that AvisadosIds reads back.
    EXPECT_EQ(AvisadosText({QStringLiteral("tot80"), QStringLiteral("tot100")}), QStringLiteral("tot80,tot100"));
}
