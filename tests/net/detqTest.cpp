/*
 * Checks how the public address is read from a lookup reply, how one service is queried, and how
 * the watch follows the address over time. LookupServer plays the services on loopback, with an
 * answer that can be changed or held back while a test runs. WatchTest hands the watch its list of
 * services and a clock moved by hand, so ten-minute intervals pass at once. Since the watch
 * reports to the main thread, the tests wait through waitWithEvents(), which keeps the event loop
 * turning.
 */
#include "net/LoopbackHttp.h"
#include "net/PublicAddress.h"
#include "net/thdetq.h"
#include "support/NetworkNamespace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tarnivelo;
using nettest::answer;
using nettest::LoopbackHttp;
using namespace std::chrono_literals;

namespace {

// The same address twice still counts as one answer, while two different ones give an empty
// string. The odd rows pin down what the parser accepts as it stands, so a stricter parser would
// fail here.
TEST(ExtractPublicAddress, FindsTheOneAddressInAReply)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Current IP Address: 203.0.113.7", "203.0.113.7"},
        {"203.0.113.7\n", "203.0.113.7"},
        {"<html><body>Your IP: 203.0.113.7 (203.0.113.7)</body></html>", "203.0.113.7"},
        // Two different addresses: no answer.
        {"203.0.113.7 via proxy 198.51.100.1", ""},
        // A fourth dot and more digits: the first four groups.
        {"203.0.113.7.99", "203.0.113.7"},
        {"10.0.0.1.", "10.0.0.1"},
        // A version number before the address is dropped.
        {"Checker 1.2 says 192.0.2.10", "192.0.2.10"},
        {"v2.4.1 192.0.2.10", "192.0.2.10"},
        {"no address here", ""},
        {"", ""},
        {"...", ""},
        {"1..2.3", ""},
        {"10.0.0.x", ""},
        // No group is compared with 255; the first group keeps the last three digits before its dot.
        {"999.999.999.999", "999.999.999.999"},
        {"1234.5.6.7", "234.5.6.7"},
        {".5.6.7.8", "5.6.7.8"},
        // Later groups may be long while the whole fits in the twelve characters after the first dot.
        {"1.2345678.9.0", "1.2345678.9.0"},
        {"1.23456789.9.0", ""},
    };
    for (const auto& [reply, address] : cases) {
        EXPECT_EQ(net::ExtractPublicAddress(QString::fromLatin1(reply)), QString::fromLatin1(address)) << reply;
    }
}

// The path must be exactly "/": QUrl gives an empty path for an address without the final slash,
// and that would fail.
TEST(AddressServices, AreThreePlainHttpHostRoots)
{
    const QStringList& services = net::AddressServices();
    ASSERT_EQ(services.size(), 3);
    for (const QString& url : services) {
        const QUrl parsed(url);
        EXPECT_EQ(parsed.scheme(), QStringLiteral("http")) << url.toStdString();
        EXPECT_EQ(parsed.path(), QStringLiteral("/")) << url.toStdString();
        EXPECT_FALSE(parsed.hasQuery()) << url.toStdString();
    }
}

// A lookup service on loopback whose answer the test changes at will.
class LookupServer {
public:
    // Registers the handler before start(), as LoopbackHttp asks. A request is counted as arrived
    // first, then held, and only then takes the lock. So set() is not blocked by a held request,
    // and the answer is the one in force when the hold ends.
    explicit LookupServer(std::string body, int status = 200) : m_body(std::move(body)), m_status(status)
    {
        m_http.server().Get("/", [this](const httplib::Request&, httplib::Response& res) {
            ++m_arrived;
            // Looks at the hold every 50 ms and gives up after 400 rounds, about 20 s, so a
            // forgotten hold cannot block the server for good.
            for (int i = 0; i < 400 && m_hold; ++i) {
                std::this_thread::sleep_for(50ms);
            }
            std::lock_guard lock(m_mutex);
            answer(res, m_body, m_status);
        });
        m_http.start();
    }
    // The hold goes first, or stop() would wait for a handler still sleeping in it. The explicit
    // stop is needed because m_http is declared first and so destroyed last, when the mutex and
    // body its handler uses would be gone.
    ~LookupServer()
    {
        m_hold = false;
        m_http.stop();
    }
    // Body and status change under one lock, so a handler cannot send the new body with the old
    // status.
    void set(std::string body, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        m_status = status;
    }
    void hold(bool on) { m_hold = on; }
    QString url() const { return m_http.url(); }
    size_t requests() const { return m_http.requestCount(); }
    // Requests whose handler has begun (requests() counts those answered).
    int arrived() const { return m_arrived; }

private:
    LoopbackHttp m_http;
    std::mutex m_mutex;
    std::string m_body;
    int m_status;
    std::atomic<bool> m_hold{false};
    std::atomic<int> m_arrived{0};
};

// Polls the condition and delivers queued signals between looks. With a condition that is never
// true it simply runs the event loop for the whole limit, which is how the tests show that nothing
// happens.
bool waitWithEvents(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return testsupport::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        limit);
}

TEST(QueryAddressService, GivesTheAddressOrNothing)
{
    LookupServer plain("Current IP Address: 203.0.113.7\n");
    // The body alone would be a valid answer, so only the 503 can make this one fail.
    LookupServer failing("203.0.113.7", 503);
    LookupServer twoAddresses("203.0.113.7 198.51.100.1");
    // The address first, then more than any address service sends: not taken, and not read whole.
    LookupServer endless("203.0.113.7" + std::string(4 * 1024 * 1024, ' '));
    EXPECT_EQ(net::QueryAddressService(plain.url()), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(net::QueryAddressService(failing.url()), QString());
    EXPECT_EQ(net::QueryAddressService(twoAddresses.url()), QString());
    EXPECT_EQ(net::QueryAddressService(endless.url()), QString());
}

class WatchTest : public ::testing::Test {
protected:
    // The clock function captures the fixture, so a watch made from these seams must be destroyed
    // before it; the tests keep theirs as locals of the test body.
    net::WatchSeams seams(const QStringList& services)
    {
        net::WatchSeams s;
        s.services = services;
        s.clockMs = [this] { return m_clock.load(); };
        return s;
    }
    std::atomic<qint64> m_clock{5'000'000};
};

struct Change {
    QString previous;
    QString current;
    // What lastAddress() returned while the signal was being delivered.
    QString lastAddressDuring;
    bool inMainThread = false;
};

// The first two services answer without a usable address, a 404 and a reply with two addresses, so
// one round has to go on to the third. Each is asked once.
TEST_F(WatchTest, FirstAnswerIsRememberedAndALaterDifferentOneIsAReconnection)
{
    LookupServer first("not found", 404);
    LookupServer second("203.0.113.1 and 203.0.113.2");
    LookupServer third("<p>203.0.113.7</p>");

    auto watch = std::make_unique<net::thdetq>(seams({first.url(), second.url(), third.url()}));
    std::vector<Change> changes;
    QObject::connect(watch.get(), &net::thdetq::addressChanged, [&](const QString& previous, const QString& current) {
        changes.push_back({previous, current, watch->lastAddress(),
                           QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    EXPECT_TRUE(waitWithEvents([&] { return watch->lastAddress() == QStringLiteral("203.0.113.7"); }, 10s));
    EXPECT_EQ(first.requests(), 1u);
    EXPECT_EQ(second.requests(), 1u);
    EXPECT_EQ(third.requests(), 1u);

    // Nothing is asked again before ten minutes have passed on the monitor clock.
    third.set("203.0.113.8");
    // One millisecond short of the interval. The 2.5 s of real time that follow give the watch the
    // chance to ask too early; the single millisecond added later must then be enough.
    m_clock += net::thdetq::kIntervalMs - 1;
    waitWithEvents([] { return false; }, 2500ms);
    EXPECT_EQ(third.requests(), 1u);
    EXPECT_TRUE(changes.empty());

    m_clock += 1;
    ASSERT_TRUE(waitWithEvents([&] { return !changes.empty(); }, 10s));
    EXPECT_EQ(changes[0].previous, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(changes[0].current, QStringLiteral("203.0.113.8"));
    // The signal comes before the new address is stored, so a receiver still finds the old one in
    // lastAddress().
    EXPECT_EQ(changes[0].lastAddressDuring, QStringLiteral("203.0.113.7"));
    EXPECT_TRUE(changes[0].inMainThread);
    EXPECT_EQ(watch->lastAddress(), QStringLiteral("203.0.113.8"));
    EXPECT_EQ(third.requests(), 2u);

    // The same answer again changes nothing; all three failing leaves the address as it was.
    m_clock += net::thdetq::kIntervalMs;
    EXPECT_TRUE(waitWithEvents([&] { return third.requests() == 3u; }, 10s));
    // Safe to switch now: a request is counted only after its handler has filled in the answer, so
    // the third reply was still the old one.
    third.set("", 500);
    m_clock += net::thdetq::kIntervalMs;
    EXPECT_TRUE(waitWithEvents([&] { return third.requests() == 4u; }, 10s));
    // The count rises before the answer goes out, so the watch gets a little longer to act on the
    // failure before the checks.
    waitWithEvents([] { return false; }, 300ms);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(watch->lastAddress(), QStringLiteral("203.0.113.8"));
}

TEST_F(WatchTest, ANewWatchTakesItsFirstAnswerWithoutAReconnection)
{
    LookupServer service("203.0.113.7");
    int signals = 0;
    {
        net::thdetq watch(seams({service.url()}));
        QObject::connect(&watch, &net::thdetq::addressChanged, [&] { ++signals; });
        EXPECT_TRUE(waitWithEvents([&] { return !watch.lastAddress().isEmpty(); }, 10s));
    }
    service.set("203.0.113.9");
    net::thdetq again(seams({service.url()}));
    QObject::connect(&again, &net::thdetq::addressChanged, [&] { ++signals; });
    EXPECT_TRUE(waitWithEvents([&] { return again.lastAddress() == QStringLiteral("203.0.113.9"); }, 10s));
    waitWithEvents([] { return false; }, 300ms);
    EXPECT_EQ(signals, 0);
}

TEST_F(WatchTest, StoppingBreaksALookupOff)
{
    LookupServer slow("203.0.113.7");
    slow.hold(true);
    auto watch = std::make_unique<net::thdetq>(seams({slow.url()}));
    // arrived() and not requests(), because a held request has not been answered and would not be
    // counted yet.
    ASSERT_TRUE(waitWithEvents([&] { return slow.arrived() == 1; }, 10s));
    QElapsedTimer timer;
    timer.start();
    // Destroying the watch has to break off the lookup in progress. The server still holds its
    // answer, for up to 20 s, so finishing within the limit cannot be due to a reply.
    watch.reset();
    // The lookup would wait 30 s for the answer; the stop is seen within about a second.
    EXPECT_LT(timer.elapsed(), 2500);
    slow.hold(false);
}

} // namespace
