#include "CounterSourceFakes.h"
#include "FakeRouter.h"

#include "sources/RouterClient.h"
#include "sources/RouterWatch.h"
#include "sources/TrafficSource.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

using namespace tarnivelo;
using namespace std::chrono_literals;
using tarnivelo::rules::RouterReport;
using tarnivelo::sources::RouterClient;
using tarnivelo::sources::RouterFeed;
using tarnivelo::sources::RouterWatch;
using tarnivelo::sources::TrafficSource;
using tarnivelo::sources::testing::FakeInterfaceTable;
using tarnivelo::sourcestest::FakeRouter;
using tarnivelo::testsupport::waitFor;

namespace {

const std::string kStatus = "GetStatusInfo";
const std::string kReceived = "GetTotalBytesReceived";
const std::string kSent = "GetTotalBytesSent";
// Tens of megabytes: far beyond any answer a router has reason to send.
constexpr std::size_t kHuge = 48u * 1024 * 1024;

std::string digits(int count)
{
    return std::string(static_cast<std::size_t>(count), '7');
}

std::optional<RouterReport> askOnce(const FakeRouter& router)
{
    RouterClient client;
    return client.open(router.descriptionUrl()) ? client.ask() : std::nullopt;
}

// One bad answer to one action, the others answering well.
struct BadAnswer {
    const char* what;
    std::string action;
    // The value the answer carries; when `raw` is set, the body as it stands instead of an envelope around it.
    std::string value;
    bool raw = false;
    int status = 200;
    std::size_t filler = 0;
};

std::ostream& operator<<(std::ostream& out, const BadAnswer& c)
{
    return out << c.what;
}

FakeRouter::Reply replyOf(const FakeRouter& router, const BadAnswer& c)
{
    if (c.raw) {
        return {c.status, c.value, c.filler};
    }
    FakeRouter::Values values;
    if (c.action == kStatus) {
        values = {
            {"NewConnectionStatus", "Connected"}, {"NewLastConnectionError", "ERROR_NONE"}, {"NewUptime", c.value}};
    } else {
        values = {{c.action == kReceived ? "NewTotalBytesReceived" : "NewTotalBytesSent", c.value}};
    }
    return {c.status, router.envelope(c.action, values), c.filler};
}

// Each of these, if read as a figure, would make one up: "12abc" read as 12 (a counter fallen far below the last
// report, taken for a wrap of 4 GiB), "-1" as 2^64 - 1, a counter beyond 64 bits cut to fit, an uptime gone back
// to 12 (a new connection the router never made).
const BadAnswer kBadAnswers[] = {
    {"uptime with trailing junk", kStatus, "12abc"},
    {"negative uptime", kStatus, "-5"},
    {"uptime beyond 32 bits", kStatus, "4294967296"},
    {"uptime not a number", kStatus, "ontem"},
    {"empty uptime", kStatus, ""},
    {"status without uptime", kStatus,
     "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
     "<u:GetStatusInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewConnectionStatus>"
     "Connected</NewConnectionStatus></u:GetStatusInfoResponse></s:Body></s:Envelope>",
     true},
    {"uptime without status", kStatus,
     "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
     "<u:GetStatusInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewUptime>100"
     "</NewUptime></u:GetStatusInfoResponse></s:Body></s:Envelope>",
     true},
    {"status a word of no state", kStatus,
     "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
     "<u:GetStatusInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewConnectionStatus>"
     "Bom</NewConnectionStatus><NewUptime>100</NewUptime></u:GetStatusInfoResponse></s:Body></s:Envelope>",
     true},
    {"status not XML", kStatus, "Connected 100", true},
    {"status empty body", kStatus, "", true},
    {"status HTTP 500 fault", kStatus, FakeRouter::Fault(501), true, 500},
    {"received with trailing junk", kReceived, "12abc"},
    {"negative received", kReceived, "-1"},
    {"received just beyond 64 bits", kReceived, "18446744073709551616"},
    {"received of hundreds of digits", kReceived, digits(400)},
    {"received in another notation", kReceived, "1.5e3"},
    {"received in hexadecimal", kReceived, "0x7FF"},
    {"received value missing", kReceived,
     "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
     "<u:GetTotalBytesReceivedResponse xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\">"
     "</u:GetTotalBytesReceivedResponse></s:Body></s:Envelope>",
     true},
    {"received empty value", kReceived, ""},
    {"received not XML", kReceived, "NewTotalBytesReceived=1000", true},
    {"received empty body", kReceived, "", true},
    {"received HTTP 500 without body", kReceived, "", true, 500},
    {"received HTTP 500 fault", kReceived, FakeRouter::Fault(401), true, 500},
    // A fault that also carries a figure: the library hands on the body whatever the HTTP status.
    {"received fault carrying a figure", kReceived,
     "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
     "<NewTotalBytesReceived>5000</NewTotalBytesReceived><s:Fault><detail><UPnPError><errorCode>501</errorCode>"
     "</UPnPError></detail></s:Fault></s:Body></s:Envelope>",
     true, 500},
    {"received huge body", kReceived, "not XML at the end of it all", true, 200, kHuge},
    {"sent negative", kSent, "-200"},
    {"sent beyond 64 bits", kSent, digits(25)},
    {"sent with a unit", kSent, "800 B"},
};

class RouterBadAnswers : public ::testing::TestWithParam<BadAnswer> {};

// The router's answer is taken whole or not at all: no report rather than a figure the router never gave.
TEST_P(RouterBadAnswers, MakeNoReport)
{
    const BadAnswer& c = GetParam();
    FakeRouter router;
    router.report("Connected", 100, 1000, 500);
    router.answer(c.action, replyOf(router, c));
    EXPECT_EQ(askOnce(router), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(RouterFake, RouterBadAnswers, ::testing::ValuesIn(kBadAnswers));

// Good answers are read as the router gave them: the counters to the full 64 bits, the uptime to the full 32, the
// line's kind in its name, a line that is not up as such.
TEST(RouterFake, GoodAnswersAreReadAsGiven)
{
    FakeRouter router;
    router.report("Connected", 4294967295u, 18446744073709551615u, 4294967296u);
    RouterClient client;
    ASSERT_TRUE(client.open(router.descriptionUrl()));
    EXPECT_EQ(client.name(), QString::fromStdString(router.friendlyName()) + QStringLiteral(" (IP)"));
    EXPECT_EQ(client.ask(), (RouterReport{true, 4294967295u, 18446744073709551615u, 4294967296u}));
    EXPECT_EQ(client.externalAddress(), QStringLiteral("198.51.100.23"));

    router.report("Disconnected", 0, 0, 0);
    EXPECT_EQ(client.ask(), (RouterReport{false, 0, 0, 0}));

    FakeRouter ppp(true);
    ppp.report("Connected", 1, 2, 3);
    ASSERT_TRUE(client.open(ppp.descriptionUrl()));
    EXPECT_EQ(client.name(), QString::fromStdString(ppp.friendlyName()) + QStringLiteral(" (PPPoE)"));
    EXPECT_EQ(client.ask(), (RouterReport{true, 1, 2, 3}));
}

// A public address is an address or nothing: a longer text is not cut down into one.
TEST(RouterFake, APublicAddressThatIsNoneIsNotGiven)
{
    FakeRouter router;
    router.report("Connected", 1, 2, 3);
    RouterClient client;
    ASSERT_TRUE(client.open(router.descriptionUrl()));
    for (const std::string& address : {std::string("198.51.100.2345"), std::string("router.example"),
                                       std::string("198.51.100.23 etc"), std::string()}) {
        router.answer("GetExternalIPAddress",
                      {200, router.envelope("GetExternalIPAddress", {{"NewExternalIPAddress", address}})});
        EXPECT_EQ(client.externalAddress(), QString()) << address;
    }
}

// A description that names no gateway, or is not one at all, opens nothing.
TEST(RouterFake, ADescriptionOfNoGatewayOpensNothing)
{
    FakeRouter router;
    router.report("Connected", 1, 2, 3);
    RouterClient client;
    for (const std::string& description :
         {std::string("not XML"), std::string(),
          std::string("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
                      "urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><friendlyName>Vazio"
                      "</friendlyName></device></root>")}) {
        router.describe(description);
        EXPECT_FALSE(client.open(router.descriptionUrl())) << description;
        EXPECT_FALSE(client.isOpen());
    }
}

// The monitor replaces its watch on the tick's thread: a watch let go does not wait for the question the router
// holds. Were it to wait, this test would never end: the question is let go only after.
TEST(RouterFake, AWatchLetGoDoesNotWaitForAHeldQuestion)
{
    FakeRouter router;
    router.report("Connected", 1, 2, 3);
    router.answer(kReceived, {200, router.envelope(kReceived, {{"NewTotalBytesReceived", "2"}}), 0, /*held=*/true});
    auto watch = std::make_unique<RouterWatch>(router.descriptionUrl());
    router.waitUntilHolding();
    watch.reset();
    router.release();
}

// The meter in router mode over a real watch of the fake router, its clock the test's.
class RouterFakeMeter : public ::testing::Test {
protected:
    RouterFakeMeter()
    {
        m_options.router = m_router.descriptionUrl();
        m_table.rows = {{1, QStringLiteral("lo"), ARPHRD_LOOPBACK, sources::testing::UpRunning, true, 500, 500}};
        m_source.SetRouterFeed(&m_watch, [this] { return m_now; });
    }
    // Whatever the test's end, a question still held is let go, or the watch would wait for it forever.
    ~RouterFakeMeter() override { m_router.release(); }

    // Ticks once the watch has an answer asked wholly after the fake's answers were last set: the question in
    // progress when they were set may have been answered partly before.
    RouterFeed::Answer tickAfterNextAnswer()
    {
        const quint64 inProgress = m_watch.Latest().sequence + 1;
        EXPECT_TRUE(waitFor([&] { return m_watch.Latest().sequence > inProgress; }, 60s));
        tick();
        return m_watch.Latest();
    }
    void tick()
    {
        m_now += 1000;
        m_source.Query();
    }

    // Declared first, so that it outlives the watch, which may be asking it a question to the end.
    FakeRouter m_router;
    rules::Options m_options;
    FakeInterfaceTable m_table;
    TrafficSource m_source{m_options, nullptr, m_table};
    qint64 m_now = 0;
    RouterWatch m_watch{m_router.descriptionUrl()};
};

// The tick only takes the watch's last answer: it goes on, and the line's silence is timed, while the router holds
// a question. Were the tick to wait for the router, this test would never end: the question is let go only after.
TEST_F(RouterFakeMeter, TheTickGoesOnWhileTheRouterHoldsAQuestion)
{
    m_router.report("Connected", 100, 1000, 500);
    ASSERT_TRUE(tickAfterNextAnswer().report.has_value());
    ASSERT_TRUE(m_source.SourcePresent());

    m_router.answer(kReceived,
                    {200, m_router.envelope(kReceived, {{"NewTotalBytesReceived", "2000"}}), 0, /*held=*/true});
    m_router.waitUntilHolding();
    // Takes any answer given between the last tick and the question now held, at the last tick's time: the
    // router's silence is counted from then either way.
    m_source.Query();
    const quint64 held = m_watch.Latest().sequence;
    for (int second = 1; second < 10; ++second) {
        tick();
        EXPECT_TRUE(m_source.SourcePresent()) << second;
    }
    tick();
    EXPECT_FALSE(m_source.SourcePresent()) << "ten seconds without an answer end the connection";
    EXPECT_EQ(m_source.ReadSource(), rules::TrafficCounters{});
    EXPECT_EQ(m_watch.Latest().sequence, held);
    m_router.release();
}

// Only what the router's good reports say is counted, across answers malformed, huge and held: good answers, bad
// ones, good again. Bad answers in a row shorter than ten seconds leave the connection up; a question held for ten
// ends it, and the report that comes after starts another, counted from its own figures.
TEST_F(RouterFakeMeter, OnlyWhatGoodReportsSayIsCounted)
{
    m_router.report("Connected", 100, 1000, 500);
    tickAfterNextAnswer();
    m_router.report("Connected", 101, 1500, 700);
    tickAfterNextAnswer();
    rules::TrafficCounters expected;
    expected.download = 500;
    expected.upload = 200;
    ASSERT_EQ(m_source.ReadSource(), expected);

    const BadAnswer bad[] = {
        {"received with trailing junk", kReceived, "12abc"},
        {"negative received", kReceived, "-1"},
        {"uptime with trailing junk", kStatus, "12abc"},
        {"sent beyond 64 bits", kSent, "18446744073709551616"},
        {"received of hundreds of digits", kReceived, digits(400)},
        {"status not XML", kStatus, "Connected 100", true},
        {"received huge body", kReceived, "", true, 200, kHuge},
        {"received fault carrying a figure", kReceived,
         "<s:Envelope><s:Body><NewTotalBytesReceived>5000</NewTotalBytesReceived><errorCode>501</errorCode>"
         "</s:Body></s:Envelope>",
         true, 500},
    };
    quint64 received = 1500;
    quint64 sent = 700;
    quint32 uptime = 101;
    for (const BadAnswer& c : bad) {
        m_router.answer(c.action, replyOf(m_router, c));
        const RouterFeed::Answer answer = tickAfterNextAnswer();
        EXPECT_EQ(answer.report, std::nullopt) << c.what;
        EXPECT_TRUE(m_source.SourcePresent()) << c.what;
        EXPECT_FALSE(m_source.SourceMoved()) << c.what;
        EXPECT_EQ(m_source.ReadSource(), expected) << c.what;
        // The router answers well again, its counters moved on meanwhile.
        uptime += 20;
        received += 3000;
        sent += 40;
        m_router.report("Connected", uptime, received, sent);
        tickAfterNextAnswer();
        expected.download += 3000;
        expected.upload += 40;
        EXPECT_EQ(m_source.ReadSource(), expected) << "good again after " << c.what;
    }

    // A question held for ten seconds of the meter's clock: the connection ends. What the held answer says when it
    // comes starts another connection; only what the router counted after it is counted.
    m_router.answer(kReceived,
                    {200, m_router.envelope(kReceived, {{"NewTotalBytesReceived", "900000"}}), 0, /*held=*/true});
    m_router.waitUntilHolding();
    tick();
    for (int second = 0; second < 10; ++second) {
        tick();
    }
    EXPECT_FALSE(m_source.SourcePresent());
    m_router.report("Connected", uptime + 30, 900000, 80000);
    m_router.release();
    tickAfterNextAnswer();
    EXPECT_TRUE(m_source.SourcePresent());
    EXPECT_EQ(m_source.ReadSource(), expected);
    m_router.report("Connected", uptime + 31, 900700, 80007);
    tickAfterNextAnswer();
    expected.download += 700;
    expected.upload += 7;
    EXPECT_EQ(m_source.ReadSource(), expected);

    // A new uptime is a new connection, whose first figures are not counted either.
    m_router.report("Connected", 5, 100, 10);
    tickAfterNextAnswer();
    EXPECT_TRUE(m_source.SourceMoved());
    m_router.report("Connected", 6, 150, 11);
    tickAfterNextAnswer();
    expected.download += 50;
    expected.upload += 1;
    EXPECT_EQ(m_source.ReadSource(), expected);
}

} // namespace
