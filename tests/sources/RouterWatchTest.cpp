#include "sources/RouterWatch.h"

#include "RouterLab.h"

#include <chrono>
#include <memory>

using tarnivelo::sources::RouterWatch;
using tarnivelo::sourcestest::RouterLab;
using tarnivelo::testsupport::waitFor;
using namespace std::chrono_literals;

namespace {

class RouterWatchLab : public RouterLab {
protected:
    // A watch whose thread lives in the meter's namespace, as the meter's would on a computer of the house.
    std::unique_ptr<RouterWatch> watch(const QString& router) const
    {
        return fromTheMeter([&] { return std::make_unique<RouterWatch>(router); });
    }
};

} // namespace

// The watch answers at once, whatever the router does; it finds the router again after a restart, on its new
// port, and asks the line's public address when the line comes up.
TEST_F(RouterWatchLab, AnswersAtOnceAndFollowsTheRouterThroughARestart)
{
    const std::unique_ptr<RouterWatch> w = watch(QStringLiteral("auto"));
    ASSERT_TRUE(waitFor([&] { return w->Latest().report.has_value(); }, 15s));
    const RouterWatch::Answer first = w->Latest();
    EXPECT_TRUE(first.report->connected);
    EXPECT_EQ(first.name, m_lab.value(QStringLiteral("friendly_name")) + QStringLiteral(" (IP)"));
    EXPECT_EQ(first.externalAddress, m_lab.value(QStringLiteral("external_address")));

    // Up long enough that an uptime started again is plainly shorter.
    ASSERT_TRUE(waitFor([&] { return w->Latest().report && w->Latest().report->uptime >= 8; }, 15s));
    const quint32 uptime = w->Latest().report->uptime;
    run({QStringLiteral("stop-daemon"), m_prefix});
    ASSERT_TRUE(waitFor([&] { return !w->Latest().report.has_value(); }, 15s));

    run({QStringLiteral("start-daemon"), m_prefix});
    ASSERT_TRUE(waitFor([&] { return w->Latest().report.has_value(); }, 30s));
    // Its uptime counts from its new start: the rule takes it for a new connection.
    EXPECT_LT(w->Latest().report->uptime, uptime);
}

TEST_F(RouterWatchLab, ARouterNamedByItsDescriptionIsAskedWithoutASearch)
{
    const std::unique_ptr<RouterWatch> w = watch(m_lab.value(QStringLiteral("desc_url")));
    ASSERT_TRUE(waitFor([&] { return w->Latest().report.has_value(); }, 10s));
    const quint64 sequence = w->Latest().sequence;
    ASSERT_TRUE(waitFor([&] { return w->Latest().sequence >= sequence + 2; }, 5s));
}
