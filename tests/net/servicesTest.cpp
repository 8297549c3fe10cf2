/*
 * Drives a NetServices object against a loopback HTTP server and a fake time server, and checks
 * what it starts when the connection comes up, which requests it makes and what its address watch
 * reports. The fixture writes a dyndns.ini whose service points at the loopback server, and its
 * seams replace the clock setter with one that records the value. Outcomes arrive through the Qt
 * event loop, so the tests pump events while they wait. The last test builds the seams from
 * environment variables instead.
 */
#include "net/FakeTimeServer.h"
#include "net/LoopbackHttp.h"
#include "net/NetServices.h"
#include "support/NetworkNamespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace tarnivelo;
using nettest::answer;
using nettest::FakeTimeServer;
using nettest::LoopbackHttp;
using namespace std::chrono_literals;

namespace {

// Events are processed before each look at the condition, so a signal queued for this thread
// counts at once. With a condition that is constantly false the call simply pumps events for the
// whole limit.
bool waitWithEvents(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return testsupport::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        limit);
}

class NetServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_http.server().Get("/nic", [](const httplib::Request&, httplib::Response& res) { answer(res, "good"); });
        m_http.server().Get("/", [](const httplib::Request&, httplib::Response& res) { answer(res, "192.0.2.44"); });
        m_http.start();
        QFile file(m_folder.path() + QStringLiteral("/dyndns.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The section name must match the one the tests put in top.dyndns. hostvar becomes the
        // query key, giving /nic?hostname=..., and successmsg is the text the /nic route answers.
        file.write("[Teste]\r\nurl=" + m_http.url(QStringLiteral("/nic")).toLatin1() +
                   "\r\nmethod=get\r\nhostvar=hostname\r\nsuccessmsg=good\r\n");
    }

    net::NetServices::Seams seams()
    {
        net::NetServices::Seams s;
        // The setter captures the fixture, so the services built from these seams must not outlive
        // it. The lock pairs with clockSets(), which reads the same vector.
        s.setter = [this](qint64 unixNs) {
            std::lock_guard lock(m_mutex);
            m_set.push_back(unixNs);
            return true;
        };
        s.watch.services = {m_http.url()};
        return s;
    }
    size_t clockSets()
    {
        std::lock_guard lock(m_mutex);
        return m_set.size();
    }

    LoopbackHttp m_http;
    FakeTimeServer m_time{FakeTimeServer::Mode::Offset};
    QTemporaryDir m_folder;
    std::mutex m_mutex;
    std::vector<qint64> m_set;
};

TEST_F(NetServicesTest, ConnectionUpSetsTheClockThenUpdatesTheName)
{
    net::NetServices services(m_folder.path(), seams());
    QStringList heard;
    QObject::connect(&services.results(), &net::NetResults::clockSettingBegun, [&] { heard << "clock"; });
    QObject::connect(&services.results(), &net::NetResults::dynDnsBegun, [&] { heard << "dns"; });
    QObject::connect(&services.results(), &net::NetResults::clockSettingEnded,
                     [&](bool ok) { heard << (ok ? "clock ok" : "clock failed"); });
    QObject::connect(&services.results(), &net::NetResults::dynDnsEnded,
                     [&](bool ok) { heard << (ok ? "dns ok" : "dns failed"); });

    rules::Settings settings;
    settings.top.aeacertrelog = true;
    settings.top.rserv = QStringLiteral("127.0.0.1");
    settings.top.rport = m_time.port();
    settings.top.aedyndns = true;
    settings.top.dyndns = QStringLiteral("Teste");
    settings.top.dyndnshost = QStringLiteral("casa.example.org");
    services.connectionUp(settings);
    // Two begins and two ends make four entries. The begins are compared in order, clock before
    // name; the ends may come in either order and are just looked up.
    ASSERT_TRUE(waitWithEvents([&] { return heard.size() == 4; }, 20s)) << heard.join(u',').toStdString();
    EXPECT_EQ(heard.mid(0, 2), (QStringList{"clock", "dns"}));
    EXPECT_TRUE(heard.contains("clock ok"));
    EXPECT_TRUE(heard.contains("dns ok"));
    EXPECT_EQ(clockSets(), 1u);
    ASSERT_EQ(m_http.requestCount(), 1u);
    EXPECT_EQ(m_http.requests()[0].target, "/nic?hostname=casa.example.org");
    // Runs the deletions still pending from deleteLater() while the services and the fixture
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(NetServicesTest, SwitchedOffOrWithoutServiceNothingStarts)
{
    net::NetServices services(m_folder.path(), seams());
    int begun = 0;
    QObject::connect(&services.results(), &net::NetResults::clockSettingBegun, [&] { ++begun; });
    QObject::connect(&services.results(), &net::NetResults::dynDnsBegun, [&] { ++begun; });
    // A server and a service are named here, but both switches stay at their defaults; noService
    // below has the switch on and no service name.
    rules::Settings off;
    off.top.rserv = QStringLiteral("127.0.0.1");
    off.top.rport = m_time.port();
    off.top.dyndns = QStringLiteral("Teste");
    services.connectionUp(off);
    rules::Settings noService;
    noService.top.aedyndns = true;
    services.connectionUp(noService);
    // A start that should not happen has no event to wait for, so 300 ms of pumping gives it time
    // to show.
    waitWithEvents([] { return false; }, 300ms);
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(clockSets(), 0u);
    EXPECT_EQ(m_http.requestCount(), 0u);
}

TEST_F(NetServicesTest, TheWatchFollowsDetrecon)
{
    net::NetServices services(m_folder.path(), seams());
    EXPECT_FALSE(services.watching());
    EXPECT_EQ(services.publicAddress(), QString());
    services.applyWatch(true);
    EXPECT_TRUE(services.watching());
    EXPECT_TRUE(waitWithEvents([&] { return services.publicAddress() == QStringLiteral("192.0.2.44"); }, 10s));
    // A running watch is left running: no second first lookup.
    services.applyWatch(true);
    waitWithEvents([] { return false; }, 300ms);
    EXPECT_EQ(m_http.requestCount(), 1u);
    // Stopping also drops the address that was found, so an old one is not reported.
    services.applyWatch(false);
    EXPECT_FALSE(services.watching());
    EXPECT_EQ(services.publicAddress(), QString());
}

TEST(NetServicesSeams, FromTheEnvironment)
{
    QTemporaryDir folder;
    const QString log = folder.path() + QStringLiteral("/clock.log");
    qputenv("TARNIVELO_TEST_CLOCK_LOG", log.toLocal8Bit());
    // Two spaces separate the addresses, and the list expected below has two entries, with no
    // empty one between.
    qputenv("TARNIVELO_TEST_ADDRESS_SERVICES", "http://10.1.1.2:8080/  http://10.1.1.2:8081/");
    qputenv("TARNIVELO_TEST_ADDRESS_INTERVAL_MS", "2000");
    const net::NetServices::Seams seams = net::NetServices::seamsFromEnvironment();
    qunsetenv("TARNIVELO_TEST_CLOCK_LOG");
    qunsetenv("TARNIVELO_TEST_ADDRESS_SERVICES");
    qunsetenv("TARNIVELO_TEST_ADDRESS_INTERVAL_MS");
    ASSERT_TRUE(seams.setter);
    // The variables are already unset here, so the setter must have kept the log path. The
    // nanoseconds are cut to milliseconds: 1765000000123456789 becomes 1765000000123.
    EXPECT_TRUE(seams.setter(1'765'000'000'123'456'789));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("1765000000123\n"));
    EXPECT_EQ(seams.watch.services,
              (QStringList{QStringLiteral("http://10.1.1.2:8080/"), QStringLiteral("http://10.1.1.2:8081/")}));
    EXPECT_EQ(seams.watch.intervalMs, 2000);

    // With the variables gone, the same call yields no setter, no services and the default
    // interval.
    const net::NetServices::Seams product = net::NetServices::seamsFromEnvironment();
    EXPECT_FALSE(product.setter);
    EXPECT_TRUE(product.watch.services.isEmpty());
    EXPECT_EQ(product.watch.intervalMs, net::thdetq::kIntervalMs);
}

} // namespace
