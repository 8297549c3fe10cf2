#include "MeterFixture.h"
#include "support/UpnpRouterLab.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>

#include <unistd.h>

using namespace tarnivelo::e2e;

namespace {

// The meter on a computer of a house whose router answers UPnP: the router's line is what it counts.
class RouterTest : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("miniupnpd"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            GTEST_SKIP() << "miniupnpd is missing (scripts/setup test installs it)";
        }
        m_prefix = QStringLiteral("tnre%1").arg(::getpid());
        m_lab = lab({QStringLiteral("up"), m_prefix});
        ASSERT_FALSE(m_lab.value(QStringLiteral("desc_url")).isEmpty()) << "the router lab did not come up";
        m_meterNamespace = m_lab.value(QStringLiteral("ns_meter"));
        QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("router=auto\r\n");
    }

    void TearDown() override
    {
        MeterTest::TearDown();
        if (!m_prefix.isEmpty()) {
            lab({QStringLiteral("down"), m_prefix});
        }
    }

    static QMap<QString, QString> lab(const QStringList& arguments)
    {
        return tarnivelo::testsupport::RunUpnpRouterLab(arguments);
    }

    QString routerName() const { return m_lab.value(QStringLiteral("friendly_name")) + QStringLiteral(" (IP)"); }

    // The first data line of the router's line in the state `connected`.
    QStringList waitForRouter(bool connected, int ms)
    {
        const QString line = waitForLine(
            [&](const QStringList& f) {
                return f.size() == 15 && f[13] == routerName() && f[14] == (connected ? u"1" : u"0");
            },
            ms);
        return line.split(u';');
    }

    // Another device of the house sends at least `bytes` each way across the router's line; the bytes the line
    // carried each way.
    qint64 sendFromTheDevice(qint64 bytes) const
    {
        return lab({QStringLiteral("traffic"), m_prefix, QString::number(bytes)})
            .value(QStringLiteral("wan_bytes_each_way"))
            .toLongLong();
    }

    // The networks' names in `tarnivelo historico redes --json`.
    QStringList historyNetworks()
    {
        const VerbResult verb =
            runVerb({QStringLiteral("historico"), QStringLiteral("redes"), QStringLiteral("--json")});
        QStringList names;
        const QJsonArray networks = QJsonDocument::fromJson(verb.output)[QStringLiteral("networks")].toArray();
        for (const QJsonValue& network : networks) {
            names << network[QStringLiteral("name")].toString();
        }
        return names;
    }

    QString m_prefix;
    QMap<QString, QString> m_lab;
};

} // namespace

// Another device of the house sends through the router; the meter's computer sends nothing, and the meter counts it
// all the same. The router's line taken down and up is two connections.
TEST_F(RouterTest, TheRoutersLineIsCountedWithEveryDeviceOfTheHouse)
{
    startMeter();
    ASSERT_TRUE(callDados(1));
    ASSERT_EQ(waitForRouter(true, 20'000).size(), 15);

    const qint64 wan = sendFromTheDevice(1000000);
    ASSERT_GE(wan, 1'000'000);
    const QString counted = waitForLine(
        [&](const QStringList& f) { return f.size() == 15 && f[4].toLongLong() >= wan && f[5].toLongLong() >= wan; },
        10'000);
    EXPECT_FALSE(counted.isEmpty()) << "the device's traffic through the router was not counted";

    lab({QStringLiteral("wan-down"), m_prefix});
    EXPECT_EQ(waitForRouter(false, 10'000).size(), 15);
    lab({QStringLiteral("wan-up"), m_prefix});
    EXPECT_EQ(waitForRouter(true, 10'000).size(), 15);
    const std::vector<LogLine> log = readLog();
    ASSERT_EQ(log.size(), 1u) << "the line taken down ends the first connection, which the log holds";
    const QStringList& first = log[0].fields;
    ASSERT_EQ(first.size(), 13) << first.join(u';').toStdString();
    EXPECT_EQ(first[5], routerName());
    EXPECT_GE(first[6].toLongLong(), wan) << "download";
    EXPECT_GE(first[7].toLongLong(), wan) << "upload";
    EXPECT_EQ(first[12], m_lab.value(QStringLiteral("external_address"))) << "the router's word for the public address";

    EXPECT_TRUE(waitFor([&] { return historyNetworks().contains(routerName()); }, 10'000))
        << "the history keeps the line's usage under the router's name";
}

// The router's UPnP service stopped: after ten seconds without an answer the connection ends. Started again, it
// listens on another port and counts from a new uptime; the meter finds it again and starts a new connection.
TEST_F(RouterTest, TheRoutersServiceStoppedAndStartedAgainIsTwoConnections)
{
    startMeter();
    ASSERT_TRUE(callDados(1));
    ASSERT_EQ(waitForRouter(true, 20'000).size(), 15);
    const qint64 before = sendFromTheDevice(1000000);
    ASSERT_GE(before, 1'000'000);
    // What the router has not reported before it falls silent is not known, and not counted.
    ASSERT_FALSE(
        waitForLine([&](const QStringList& f) { return f.size() == 15 && f[4].toLongLong() >= before; }, 10'000)
            .isEmpty());

    lab({QStringLiteral("stop-daemon"), m_prefix});
    EXPECT_EQ(waitForRouter(false, 20'000).size(), 15) << "the silent router's line was not ended";
    EXPECT_EQ(readLog().size(), 1u);

    lab({QStringLiteral("start-daemon"), m_prefix});
    ASSERT_EQ(waitForRouter(true, 30'000).size(), 15) << "the router started again was not found";
    const qint64 wan = sendFromTheDevice(200000);
    ASSERT_GE(wan, 200'000);
    const QStringList counted =
        waitForLine(
            [&](const QStringList& f) {
                return f.size() == 15 && f[14] == u"1" && f[4].toLongLong() >= wan && f[5].toLongLong() >= wan;
            },
            10'000)
            .split(u';');
    ASSERT_EQ(counted.size(), 15) << "the traffic after the restart was not counted";
    // The router's counters still hold the megabyte sent before it stopped: the new connection counts from the
    // figures of its first report, not from zero.
    EXPECT_LT(counted[4].toLongLong(), before);
    EXPECT_LT(counted[5].toLongLong(), before);
    const std::vector<LogLine> log = readLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_GE(log[0].fields.value(6).toLongLong(), before) << "the first connection keeps what it carried";
}
