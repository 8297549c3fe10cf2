#include "MeterFixture.h"

#include "rules/Cp1252.h"
#include "support/NetworkManagerNamespace.h"
#include "support/TunDevice.h"

#include <QFile>

using namespace tarnivelo;
using namespace tarnivelo::e2e;

namespace {

// The meter as a laptop user meets it: the link that carries the Internet comes, goes and moves between links.
// Namespace A holds the pair's veth and a second link to B ("w", 10.207.0.1/30), as a laptop holds its Wi-Fi and
// a phone's tether.
class InternetLinkTest : public MeterTest {
protected:
    QString inA(QStringList arguments) const { return on(m_nsA, std::move(arguments)); }
    QString inB(QStringList arguments) const { return on(m_nsB, std::move(arguments)); }

    // The settings file watches placa, with more lines of section "geral" after it.
    void watch(const QString& placa, const QString& more = {})
    {
        QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = rules::Cp1252::decode(file.readAll());
        file.close();
        text.replace(QStringLiteral("placa=") + m_veth, QStringLiteral("placa=") + placa + more);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(rules::Cp1252::encode(text));
    }

    void addSecondLink()
    {
        m_second = m_veth + QStringLiteral("w");
        const QString peer = m_peer + QStringLiteral("w");
        ASSERT_EQ(inA({"link", "add", m_second, "type", "veth", "peer", "name", peer, "netns", m_nsB}), QString());
        ASSERT_EQ(inA({"address", "add", "10.207.0.1/30", "dev", m_second}), QString());
        ASSERT_EQ(inB({"address", "add", "10.207.0.2/30", "dev", peer}), QString());
        ASSERT_EQ(inA({"link", "set", m_second, "up"}), QString());
        ASSERT_EQ(inB({"link", "set", peer, "up"}), QString());
    }

    // The data line of a connection open on the link of that name.
    QStringList waitForConnectionOn(const QString& name, int ms = 5000)
    {
        const QString line = waitForLine(
            [&](const QStringList& f) { return f.size() == 15 && f[13] == name && f[14] == QLatin1String("1"); }, ms);
        EXPECT_FALSE(line.isEmpty()) << "no data line showed a connection on " << name.toStdString();
        return line.split(QLatin1Char(';'));
    }
    bool waitForIdle(int ms = 5000)
    {
        return !waitForLine([](const QStringList& f) { return f.size() == 15 && f[14] == QLatin1String("0"); }, ms)
                    .isEmpty();
    }
    std::vector<LogLine> waitForLog(size_t lines)
    {
        waitFor([&] { return readLog().size() >= lines; }, 5000);
        return readLog();
    }

    QString m_second;

private:
    static QString on(const QString& ns, QStringList arguments)
    {
        arguments.prepend(ns);
        arguments.prepend(QStringLiteral("-n"));
        return testsupport::NamespacePair::ip(arguments);
    }
};

TEST_F(InternetLinkTest, LosingTheCarrierEndsTheConnectionAndItsReturnStartsANewOne)
{
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    waitForConnection();
    const qint64 up = sendTraffic(20, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up; }, 5000).isEmpty());

    // The far end goes (the Wi-Fi drops); the interface stays.
    ASSERT_EQ(inB({"link", "set", m_peer, "down"}), QString());
    const std::vector<LogLine> log = waitForLog(1);
    ASSERT_EQ(log.size(), 1u) << meter.errors().toStdString();
    EXPECT_EQ(log[0].fields[5], m_veth);
    EXPECT_GE(log[0].fields[7].toLongLong(), up);
    EXPECT_TRUE(waitForIdle());

    ASSERT_EQ(inB({"link", "set", m_peer, "up"}), QString());
    waitForConnectionOn(m_veth);
    EXPECT_EQ(readLog().size(), 1u);
}

TEST_F(InternetLinkTest, AutomaticFollowsTheDefaultRouteFromLinkToLink)
{
    watch(QStringLiteral("*"));
    addSecondLink();
    ASSERT_FALSE(HasFailure());
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());

    // Links up, but no route to the Internet: nothing is a connection.
    ASSERT_TRUE(callDados(1));
    for (const QString& line : collectLines(2000)) {
        EXPECT_TRUE(line.endsWith(QLatin1String(";0"))) << line.toStdString();
    }

    ASSERT_EQ(inA({"route", "add", "default", "via", m_addressB, "dev", m_veth}), QString());
    waitForConnectionOn(m_veth);
    const qint64 up = sendTraffic(20, 1000);
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[5].toLongLong() >= up; }, 5000).isEmpty());

    // The Internet moves to the second link: the first connection is logged with its traffic, a new one begins.
    ASSERT_EQ(inA({"route", "replace", "default", "via", "10.207.0.2", "dev", m_second}), QString());
    waitForConnectionOn(m_second);
    std::vector<LogLine> log = waitForLog(1);
    ASSERT_EQ(log.size(), 1u) << meter.errors().toStdString();
    EXPECT_EQ(log[0].fields[5], m_veth);
    EXPECT_GE(log[0].fields[7].toLongLong(), up);

    // No route at all: no connection.
    ASSERT_EQ(inA({"route", "del", "default"}), QString());
    log = waitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].fields[5], m_second);
    EXPECT_LT(log[1].fields[7].toLongLong(), up) << "the first link's traffic was counted again";
    EXPECT_TRUE(waitForIdle());
    EXPECT_EQ(settingsValue(QStringLiteral("placa")), QStringLiteral("*"));
}

TEST_F(InternetLinkTest, TunnelsAreLookedThroughToTheLinkThatCarriesThem)
{
    watch(QStringLiteral("*"));
    addSecondLink();
    ASSERT_FALSE(HasFailure());
    testsupport::TunDevice tun(m_nsA, QStringLiteral("tvpn0"));
    ASSERT_TRUE(tun.valid());
    ASSERT_EQ(inA({"link", "set", "tvpn0", "up"}), QString());
    startMeter();
    ASSERT_FALSE(HasFailure());

    // A VPN client's tunnel holds the default route; its far end is reached over the veth.
    ASSERT_EQ(inA({"route", "add", "192.0.2.7/32", "via", m_addressB, "dev", m_veth}), QString());
    ASSERT_EQ(inA({"route", "add", "default", "dev", "tvpn0"}), QString());
    ASSERT_TRUE(callDados(1));
    waitForConnectionOn(m_veth);

    // A full-tunnel set-up by policy routing: the tunnel's own packets carry a mark that sends them over the
    // second link.
    for (const QStringList& step : {
             QStringList{"route", "add", "default", "dev", "tvpn0", "table", "51820"},
             QStringList{"route", "add", "default", "via", "10.207.0.2", "dev", m_second, "table", "200"},
             QStringList{"rule", "add", "not", "fwmark", "0xca6c", "table", "51820"},
             QStringList{"rule", "add", "fwmark", "0xca6c", "table", "200"},
             QStringList{"route", "del", "192.0.2.7/32"},
         }) {
        ASSERT_EQ(inA(step), QString());
    }
    waitForConnectionOn(m_second);
    const std::vector<LogLine> log = waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].fields[5], m_veth);
    for (const QString& line : m_catcher.lines) {
        EXPECT_FALSE(line.contains(QLatin1String(";tvpn0;"))) << "the tunnel was counted: " << line.toStdString();
    }
}

// With NetworkManager (a real one, in the test's namespace, on a system bus of its own): connections are named
// after their network, a new network on the link is a new connection, and with "limitadas" only a metered
// network is counted.
TEST_F(InternetLinkTest, NetworksAreNamedAndOnlyMeteredOnesCountWhenAsked)
{
    testsupport::NetworkManagerNamespace nm;
    if (const QString why = testsupport::networkManagerTestsUnavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    ASSERT_EQ(nm.makeIn(m_nsA, m_veth), QString());
    ASSERT_EQ(nm.startManager(), QString()) << nm.managerLog().toStdString();
    const QString address = m_addressA + QStringLiteral("/30");
    auto profile = [&](const QString& name, const char* metered) {
        return nm.nmcli({"connection",
                         "add",
                         "type",
                         "ethernet",
                         "ifname",
                         m_veth,
                         "con-name",
                         name,
                         "ipv4.method",
                         "manual",
                         "ipv4.addresses",
                         address,
                         "ipv4.gateway",
                         m_addressB,
                         "ipv6.method",
                         "disabled",
                         "connection.metered",
                         metered,
                         "connection.autoconnect",
                         "no"});
    };
    ASSERT_EQ(profile(QStringLiteral("Casa"), "no"), QString());
    ASSERT_EQ(nm.nmcli({"connection", "up", "Casa"}), QString());

    watch(QStringLiteral("*"), QStringLiteral("\r\nlimitadas=1"));
    Meter& meter = startMeter(nm.environment(QProcessEnvironment()));
    ASSERT_FALSE(HasFailure());

    // The home network is not metered: not counted, though it carries the Internet.
    ASSERT_TRUE(callDados(1));
    for (const QString& line : collectLines(2500)) {
        EXPECT_TRUE(line.endsWith(QLatin1String(";0"))) << line.toStdString();
    }

    // The user marks it metered: it is counted, under its network's name.
    ASSERT_EQ(nm.nmcli({"connection", "modify", "Casa", "connection.metered", "yes"}), QString());
    ASSERT_EQ(nm.nmcli({"connection", "up", "Casa"}), QString());
    waitForConnectionOn(QStringLiteral("Casa"), 8000);

    // Another network on the same link: another connection. Its name has a character the log cannot hold.
    const QString cafe = QStringLiteral("Café ☕");
    ASSERT_EQ(profile(cafe, "yes"), QString());
    ASSERT_EQ(nm.nmcli({"connection", "up", cafe}), QString());
    waitForConnectionOn(cafe, 8000);
    std::vector<LogLine> log = waitForLog(1);
    ASSERT_GE(log.size(), 1u) << meter.errors().toStdString();
    EXPECT_EQ(log[0].fields[5], QStringLiteral("Casa"));

    // No longer metered: the connection ends, and the log holds the name as Windows-1252 can.
    ASSERT_EQ(nm.nmcli({"connection", "modify", cafe, "connection.metered", "no"}), QString());
    ASSERT_EQ(nm.nmcli({"connection", "up", cafe}), QString());
    EXPECT_TRUE(waitForIdle(8000));
    log = waitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].fields[5], QStringLiteral("Café ?"));
}

} // namespace
