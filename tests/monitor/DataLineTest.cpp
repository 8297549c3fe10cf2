/*
 * Checks the semicolon-separated data line the monitor gives its subscribers, and the rule that
 * turns a start entry into a command. The form tests share one path: prepare writes settings and
 * month totals to disk, start creates a form over them, and tick moves the fake clock and fires
 * the timer. Fields are then read by position. The last test calls StartCommand directly, without
 * a form.
 */
#include "monitor/MonitorFixture.h"

#include "rules/StartActions.h"

using namespace tarnivelo;
using namespace tarnivelo::monitor;
using namespace tarnivelo::monitor::testing;

namespace {

QStringList fields(const QString& line)
{
    // Empty parts are kept, so positions hold even when the interface name is missing.
    return line.split(QLatin1Char(';'));
}

TEST_F(MonitorTest, DataLineOfAnEmptyConnection)
{
    prepare();
    auto& form = start();
    tick();
    EXPECT_EQ(form.DataLine(), QStringLiteral("30-12-1899;00:00:00;00:00:00;0.00;0;0;0;0;00:00:00;0.00;0;0;Normal;;0"));
}

TEST_F(MonitorTest, DataLineMonthFiguresIncludeTheOpenConnectionOnce)
{
    prepare([](rules::Settings&, rules::MonthTotals& t) {
        t.tot.download = 1'000;
        t.tot.upload = 10;
        t.totdur = 100;
        t.totcusto = 1.5;
    });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    table.counters(200, 5);
    // One timer call after 20 seconds: the duration comes from the clock, not from counting ticks.
    // The month shows 100 + 20 = 120 seconds and 1 000 + 200 = 1 200 bytes.
    tick(20);

    QStringList f = fields(form.DataLine());
    ASSERT_EQ(f.size(), 15);
    EXPECT_EQ(f.at(0), QStringLiteral("13-03-2024"));
    EXPECT_EQ(f.at(1), QStringLiteral("10:00:01"));
    EXPECT_EQ(f.at(2), QStringLiteral("00:00:20"));
    EXPECT_EQ(f.at(4), QStringLiteral("200"));
    EXPECT_EQ(f.at(5), QStringLiteral("5"));
    EXPECT_EQ(f.at(8), QStringLiteral("00:02:00"));
    EXPECT_EQ(f.at(9), QStringLiteral("1.50"));
    EXPECT_EQ(f.at(10), QStringLiteral("1200"));
    EXPECT_EQ(f.at(11), QStringLiteral("15"));
    EXPECT_EQ(f.at(12), QStringLiteral("Normal"));
    EXPECT_EQ(f.at(13), QStringLiteral("eth0"));
    EXPECT_EQ(f.at(14), QStringLiteral("1"));

    // The ended connection moves into the totals but stays in its own fields; adding it again
    // would give 1 400 bytes.
    table.unplug();
    tick();
    f = fields(form.DataLine());
    EXPECT_EQ(f.at(4), QStringLiteral("200"));
    EXPECT_EQ(f.at(8), QStringLiteral("00:02:00"));
    EXPECT_EQ(f.at(10), QStringLiteral("1200"));
    EXPECT_EQ(f.at(11), QStringLiteral("15"));
    EXPECT_EQ(f.at(14), QStringLiteral("0"));
}

TEST_F(MonitorTest, DataLineCostsAndPeriod)
{
    // An economic evening with a time tariff and a traffic tariff.
    now = QDateTime(QDate(2024, 3, 13), QTime(22, 0, 0));
    prepare([](rules::Settings& s, rules::MonthTotals& t) {
        s.tarifario.tempini = 60;
        s.tarifario.custini = 0.10;
        t.totcusto = 2.0;
        s.top.trafbloco = 1'000;
        s.top.trafadtot = 0.25;
        t.tot.download = 1'500; // two blocks above nothing included
    });
    table.plug(QStringLiteral("eth0"), 0, 0);
    auto& form = start();
    tick();
    const QStringList f = fields(form.DataLine());
    EXPECT_EQ(f.at(3), QStringLiteral("0.10"));
    EXPECT_EQ(f.at(9), QStringLiteral("2.60")); // 2.00 + 0.50 + 0.10
    EXPECT_EQ(f.at(12), QStringLiteral("Económico"));
}

TEST_F(MonitorTest, SubscribersGetOneLinePerTick)
{
    prepare();
    auto& form = start();
    tick();
    EXPECT_TRUE(lines.isEmpty());

    form.tarnivelo_dados(1);
    form.tarnivelo_dados(1);
    form.tarnivelo_dados(0);
    form.tarnivelo_dados(2); // the instance's own broadcast: nothing
    form.tarnivelo_dados(-1);
    EXPECT_EQ(form.subscribers(), 1);
    tick();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0), form.DataLine());
    tick();
    EXPECT_EQ(lines.size(), 2);

    form.tarnivelo_dados(0);
    tick();
    EXPECT_EQ(lines.size(), 2);
    // The count must stay at 0: at -1, the next subscription would only bring it back to 0 and no
    // line would come.
    form.tarnivelo_dados(0); // an unsubscribe without a subscription
    EXPECT_EQ(form.subscribers(), 0);
    form.tarnivelo_dados(1);
    tick();
    EXPECT_EQ(lines.size(), 3);

    // Starting from 1, the count stops at 127 instead of reaching 301.
    for (int i = 0; i < 300; ++i) {
        form.tarnivelo_dados(1);
    }
    EXPECT_EQ(form.subscribers(), 127);
}

TEST(StartCommand, PrefixesDecideWhetherAndWhatRuns)
{
    struct Case {
        const char* entry;
        bool counted;
        bool oncedone;
        std::optional<QString> command;
    };
    // The same entry appears with different flags where its prefix depends on them: "once?" needs
    // oncedone false, "hh?" needs counted false and "nohh?" needs it true. An unknown prefix is
    // dropped and the command still runs.
    const std::vector<Case> cases{
        {"prog -x", true, true, QStringLiteral("prog -x")},
        {"once?prog", true, false, QStringLiteral("prog")},
        {"once?prog", true, true, std::nullopt},
        {"no?prog", false, false, std::nullopt},
        {"hh?prog", false, true, QStringLiteral("prog")},
        {"hh?prog", true, true, std::nullopt},
        {"nohh?prog", true, true, QStringLiteral("prog")},
        {"nohh?prog", false, true, std::nullopt},
        {"other?prog a", true, true, QStringLiteral("prog a")},
        {"", true, false, std::nullopt},
        {"once?", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(rules::StartCommand(QString::fromUtf8(c.entry), c.counted, c.oncedone), c.command);
    }
}

} // namespace
