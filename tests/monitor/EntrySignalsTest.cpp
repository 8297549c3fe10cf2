/*
 * Raises real signals in the test process and checks that the relay turns each into a Qt signal,
 * then restores the default handling when destroyed.
 */
#include "monitor/TerminationSignals.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include <signal.h>

using namespace tarnivelo::monitor;

namespace {

std::vector<int> deliver(TerminationSignals& relay, int number)
{
    std::vector<int> got;
    // Connected before the raise, so the handler is in place when the event loop delivers the
    // number.
    QObject::connect(&relay, &TerminationSignals::received, [&got](int n) { got.push_back(n); });
    ::raise(number);
    (void)QTest::qWaitFor([&got] { return !got.empty(); }, 5000); // the caller checks what arrived
    return got;
}

TEST(EntrySignals, EndOfSessionSignalsArriveAsEventsAndLeaveTheDefaultsBehind)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        {
            TerminationSignals relay;
            ASSERT_TRUE(relay.installed());
            // A second relay in the same process stays idle and must not undo the first.
            {
                TerminationSignals idle;
                EXPECT_FALSE(idle.installed());
            }
            EXPECT_EQ(deliver(relay, number), std::vector<int>{number});
        }
        // Read only after the relay's scope has ended; a null new action makes sigaction report
        // the current handler without changing it.
        struct sigaction now {};
        ASSERT_EQ(::sigaction(number, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

} // namespace
