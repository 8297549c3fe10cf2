/*
 * Feeds timed router reports through RouterLine and checks which connection starts, ends and byte
 * counts come out. Each case pairs its events with one expected text per event, and describe turns
 * every Step into such text, so a whole sequence compares as one list. Events must stay in time
 * order, since what each yields depends on those before it.
 */
#include "rules/RouterLine.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using tarnivelo::rules::RouterLine;
using tarnivelo::rules::RouterReport;

namespace {

struct Event {
    qint64 ms;
    std::optional<RouterReport> report; // none: the router did not answer
};

RouterReport up(quint32 uptime, quint64 received, quint64 sent)
{
    // Filled by position; both counters have the same type, so swapping them would still compile.
    return {true, uptime, received, sent};
}

// "end", "start", and the bytes counted, as one word each; "-" for a step that says nothing.
QString describe(const RouterLine::Step& step)
{
    QStringList words;
    // The end goes first because one step can close a connection and open the next, read as "end
    // start".
    if (step.ended) {
        words << QStringLiteral("end");
    }
    if (step.started) {
        words << QStringLiteral("start");
    }
    // One nonzero count brings out both, so 10 bytes sent and none received read "0/10".
    if (step.received != 0 || step.sent != 0) {
        words << QStringLiteral("%1/%2").arg(step.received).arg(step.sent);
    }
    return words.isEmpty() ? QStringLiteral("-") : words.join(u' ');
}

} // namespace

TEST(RouterLine, ConnectionsAndBytesAsTheRouterReportsThem)
{
    // 2^32, where a 32-bit counter returns to 0: going from 300 below it to 500 gives 300 + 500 =
    // 800. Three times this cannot be a 32-bit value, so a fall from there is no wrap.
    constexpr quint64 k4GiB = 4294967296;
    const struct {
        const char* what;
        std::vector<Event> events;
        QStringList steps;
    } cases[] = {
        {"the counters move while the line is up",
         {{0, up(100, 5000, 700)}, {1000, up(101, 6500, 900)}, {2000, up(102, 6500, 900)}},
         {"start", "1500/200", "-"}},
        {"a 32-bit counter wraps while the uptime goes on: the bytes on both sides of the wrap",
         {{0, up(100, k4GiB - 300, 10)}, {1000, up(101, 500, 20)}},
         {"start", "800/10"}},
        {"a new uptime is a new connection, counted from the router's new figures",
         {{0, up(5000, 900000, 9000)}, {1000, up(3, 1200, 100)}, {2000, up(4, 1700, 150)}},
         {"start", "end start", "500/50"}},
        {"the line goes down and comes back",
         {{0, up(10, 0, 0)},
          {1000, RouterReport{false, 0, 400, 40}},
          {2000, RouterReport{false, 0, 400, 40}},
          {3000, up(1, 400, 40)},
          {4000, up(2, 450, 41)}},
         {"start", "end", "-", "start", "50/1"}},
        {"a router silent for 10 s ends the connection; answering again starts the next",
         {{0, up(10, 0, 0)},
          {5000, std::nullopt},
          {9999, std::nullopt},
          {10'000, std::nullopt},
          {11'000, std::nullopt},
          {12'000, up(22, 1000, 100)},
          {13'000, up(23, 1100, 110)}},
         {"start", "-", "-", "end", "-", "start", "100/10"}},
        {"a counter beyond 32 bits that falls was set back: nothing counted",
         {{0, up(10, 3 * k4GiB, 50)}, {1000, up(11, 2000, 60)}, {2000, up(12, 2100, 60)}},
         {"start", "0/10", "100/0"}},
        {"nothing to say before the line was ever up",
         {{0, std::nullopt}, {11'000, std::nullopt}, {12'000, RouterReport{false, 0, 5, 5}}},
         {"-", "-", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new one for each case, as it carries state from one event to the next.
        RouterLine line;
        QStringList steps;
        for (const Event& e : c.events) {
            steps << describe(line.Follow(e.report, e.ms));
        }
        EXPECT_EQ(steps, c.steps);
    }
}
