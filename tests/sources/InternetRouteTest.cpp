#include "support/NetworkNamespace.h"
#include "support/TunDevice.h"

#include "sources/KernelInternetRoute.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnivelo;
using namespace tarnivelo::sources;
using namespace tarnivelo::testsupport;

namespace {

QString ip(const QStringList& arguments)
{
    return runCommand(QStringLiteral("ip"), arguments);
}

// Namespace A has two links to namespace B: the pair's veth (10.204.x.1) and a second veth "w2" (10.205.y.1), as
// a laptop has its Wi-Fi and a phone's tether.
class InternetRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = namespaceTestsUnavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        const QString failure = m_pair.Make(QStringLiteral("troute"), QStringLiteral("10.204"));
        if (!m_pair.available()) {
            GTEST_SKIP() << failure.toStdString();
        }
        ASSERT_EQ(failure, QString());
        m_second = m_pair.veth + QStringLiteral("w");
        m_secondPeer = m_pair.peer + QStringLiteral("w");
        const QStringList steps[] = {
            {"-n", m_pair.nsA, "link", "add", m_second, "type", "veth", "peer", "name", m_secondPeer, "netns",
             m_pair.nsB},
            {"-n", m_pair.nsA, "address", "add", "10.205.0.1/30", "dev", m_second},
            {"-n", m_pair.nsB, "address", "add", "10.205.0.2/30", "dev", m_secondPeer},
            {"-n", m_pair.nsA, "link", "set", m_second, "up"},
            {"-n", m_pair.nsB, "link", "set", m_secondPeer, "up"},
        };
        for (const QStringList& step : steps) {
            ASSERT_EQ(ip(step), QString());
        }
        m_route = inNamespace(m_pair.nsA, [] { return std::make_shared<KernelInternetRoute>(); });
    }

    // The link's name as the route found it, empty when none.
    QString internet()
    {
        const auto link = inNamespace(m_pair.nsA, [this] { return m_route->Current(); });
        return link ? link->name : QString();
    }
    QString inA(QStringList arguments)
    {
        arguments.prepend(m_pair.nsA);
        arguments.prepend(QStringLiteral("-n"));
        return ip(arguments);
    }

    NamespacePair m_pair;
    QString m_second, m_secondPeer;
    std::shared_ptr<KernelInternetRoute> m_route;
};

TEST_F(InternetRouteTest, FollowsTheInternetFromLinkToLinkAndThroughTunnels)
{
    // No route to the Internet: no link. Quiet ticks ask the kernel nothing.
    EXPECT_EQ(internet(), QString());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(internet(), QString());
    }
    EXPECT_EQ(m_route->Lookups(), 1);

    // IPv6 alone carries the Internet.
    ASSERT_EQ(inA({"-6", "address", "add", "2001:db8:1::1/64", "dev", m_pair.veth, "nodad"}), QString());
    ASSERT_EQ(inA({"-6", "route", "add", "default", "via", "2001:db8:1::2", "dev", m_pair.veth}), QString());
    EXPECT_EQ(internet(), m_pair.veth);

    // An IPv4 route comes first.
    ASSERT_EQ(inA({"route", "add", "default", "via", "10.205.0.2", "dev", m_second}), QString());
    EXPECT_EQ(internet(), m_second);

    // A VPN tunnel takes the default route and keeps its far end on the first link: that link is counted.
    TunDevice tun(m_pair.nsA, QStringLiteral("tvpn0"));
    ASSERT_TRUE(tun.valid());
    ASSERT_EQ(inA({"link", "set", "tvpn0", "up"}), QString());
    ASSERT_EQ(inA({"route", "add", "192.0.2.7/32", "via", m_pair.addressB, "dev", m_pair.veth}), QString());
    ASSERT_EQ(inA({"route", "replace", "default", "dev", "tvpn0"}), QString());
    EXPECT_EQ(internet(), m_pair.veth);

    // A full-tunnel VPN by policy: unmarked packets go to the tunnel's table; the tunnel's own, marked, to the
    // second link's. The main table still points into the tunnel.
    ASSERT_EQ(inA({"route", "del", "192.0.2.7/32"}), QString());
    ASSERT_EQ(inA({"route", "add", "default", "dev", "tvpn0", "table", "51820"}), QString());
    ASSERT_EQ(inA({"route", "add", "default", "via", "10.205.0.2", "dev", m_second, "table", "200"}), QString());
    ASSERT_EQ(inA({"rule", "add", "not", "fwmark", "0xca6c", "table", "51820"}), QString());
    ASSERT_EQ(inA({"rule", "add", "fwmark", "0xca6c", "table", "200"}), QString());
    EXPECT_EQ(internet(), m_second);

    // The tunnel goes, and its routes with it: the IPv4 Internet is gone, IPv6 is left.
    tun.close();
    EXPECT_TRUE(waitFor([this] { return internet() == m_pair.veth; }, std::chrono::seconds(5)));

    ASSERT_EQ(inA({"-6", "route", "del", "default"}), QString());
    EXPECT_EQ(internet(), QString());
}

TEST_F(InternetRouteTest, ABridgeCountsItsHardwarePortOrNothing)
{
    // A bridge of container links carries no Internet of its own.
    ASSERT_EQ(inA({"link", "add", "tbr0", "type", "bridge"}), QString());
    ASSERT_EQ(inA({"link", "set", "tbr0", "up"}), QString());
    ASSERT_EQ(inA({"address", "add", "10.206.0.1/24", "dev", "tbr0"}), QString());
    ASSERT_EQ(inA({"route", "add", "default", "via", "10.206.0.2", "dev", "tbr0"}), QString());
    EXPECT_EQ(internet(), QString());
}

} // namespace
