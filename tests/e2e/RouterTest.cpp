#include "MeterFixture.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace tarnivelo::e2e;

namespace {

const QString kLab = QStringLiteral(TARNIVELO_TEST_DATA "/../support/upnp-router-lab");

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

    QMap<QString, QString> lab(const QStringList& arguments) const
    {
        QProcess process;
        process.start(kLab, arguments);
        EXPECT_TRUE(process.waitForFinished(60'000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QMap<QString, QString> values;
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0) {
                values.insert(line.left(equals), line.mid(equals + 1));
            }
        }
        return values;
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

    const qint64 wan = lab({QStringLiteral("traffic"), m_prefix, QStringLiteral("1000000")})
                           .value(QStringLiteral("wan_bytes_each_way"))
                           .toLongLong();
    ASSERT_GE(wan, 1'000'000);
    const QString counted = waitForLine(
        [&](const QStringList& f) { return f.size() == 15 && f[4].toLongLong() >= wan && f[5].toLongLong() >= wan; },
        10'000);
    EXPECT_FALSE(counted.isEmpty()) << "the device's traffic through the router was not counted";

    lab({QStringLiteral("wan-down"), m_prefix});
    EXPECT_EQ(waitForRouter(false, 10'000).size(), 15);
    lab({QStringLiteral("wan-up"), m_prefix});
    EXPECT_EQ(waitForRouter(true, 10'000).size(), 15);
    EXPECT_EQ(readLog().size(), 1u) << "the line taken down ends the first connection, which the log holds";
}
