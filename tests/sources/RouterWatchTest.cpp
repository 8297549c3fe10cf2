#include "sources/RouterWatch.h"

#include "RouterLab.h"

#include <chrono>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using tarnivelo::sources::RouterWatch;
using tarnivelo::sourcestest::RouterLab;
using tarnivelo::testsupport::waitFor;
using namespace std::chrono_literals;

namespace {

// A router that takes the question and holds it unanswered until the test lets it go.
class SilentRouter {
public:
    SilentRouter()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentRouter()
    {
        letGo();
        ::close(m_listener);
    }
    SilentRouter(const SilentRouter&) = delete;
    SilentRouter& operator=(const SilentRouter&) = delete;

    QString descriptionUrl() const { return QStringLiteral("http://127.0.0.1:%1/rootDesc.xml").arg(m_port); }
    // Waits for the watch's question and keeps it.
    bool takeQuestion()
    {
        pollfd ready{m_listener, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) != 1) {
            return false;
        }
        m_held = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_held >= 0;
    }
    // Closes the question unanswered.
    void letGo()
    {
        if (m_held >= 0) {
            ::close(m_held);
            m_held = -1;
        }
    }

private:
    int m_listener = -1;
    int m_held = -1;
    quint16 m_port = 0;
};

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

// Whatever the router does, the watch answers and lets itself be stopped without waiting for it: the tick asks
// for its last answer, and the options replace it, while the router holds a question. Were either to wait on the
// question, this test would wait with it for good.
TEST(RouterWatch, ARouterHoldingTheQuestionHoldsNeitherTheAnswerNorTheStop)
{
    SilentRouter router;
    RouterWatch w(router.descriptionUrl());
    ASSERT_TRUE(router.takeQuestion());
    EXPECT_FALSE(w.Latest().report.has_value());
    w.Stop();
    EXPECT_FALSE(w.Stopped()) << "the question is still held";
    router.letGo();
    EXPECT_TRUE(waitFor([&] { return w.Stopped(); }, 10s));
}
