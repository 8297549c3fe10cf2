#include "MeterFixture.h"
#include "net/LoopbackHttp.h"
#include "net/SntpClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>

using namespace tarnivelo;
using namespace tarnivelo::e2e;

namespace {

// The far side of the veth: a time server (chronyd serving its own clock, -x: it never touches the machine's)
// and an HTTP server that is both the dynamic DNS service and the public address lookup.
class FarSide {
public:
    FarSide(const QString& ns, const QString& address, const QString& folder) : m_folder(folder)
    {
        m_http.server().Get(
            "/nic", [](const httplib::Request&, httplib::Response& res) { nettest::answer(res, "good 192.0.2.1"); });
        m_http.server().Get("/ip", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            nettest::answer(res, "Current IP Address: " + m_address);
        });
        const std::string host = address.toStdString();
        const int port = testsupport::inNamespace(ns, [&] { return m_http.server().bind_to_any_port(host); });
        m_http.startBound(port, host);

        // The far side is a namespace of its own: the standard port is free there, and it is the port a settings
        // file without a version of its own is given.
        m_ntpPort = 123;
        QFile conf(folder + QStringLiteral("/chrony.conf"));
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("port %1\nbindaddress %2\nallow all\nlocal stratum 8\ncmdport 0\n"
                                  "pidfile %3/chronyd.pid\ndriftfile %3/drift\n")
                       .arg(m_ntpPort)
                       .arg(address, folder)
                       .toUtf8());
        conf.close();
        m_chronyd.setProcessChannelMode(QProcess::MergedChannels);
        m_chronyd.start(QStringLiteral("ip"),
                        {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("/usr/sbin/chronyd"),
                         QStringLiteral("-x"), QStringLiteral("-d"), QStringLiteral("-f"), conf.fileName()});
        EXPECT_TRUE(m_chronyd.waitForStarted(5000));
    }
    ~FarSide()
    {
        m_chronyd.terminate();
        if (!m_chronyd.waitForFinished(5000)) {
            m_chronyd.kill();
            m_chronyd.waitForFinished();
        }
        m_http.stop();
    }
    void setAddress(std::string address)
    {
        std::lock_guard lock(m_mutex);
        m_address = std::move(address);
    }
    int ntpPort() const { return m_ntpPort; }
    QString chronydOutput() { return QString::fromLocal8Bit(m_chronyd.readAll()); }
    QString url(const QString& path) const { return m_http.url(path); }
    size_t updates() const
    {
        size_t n = 0;
        for (const auto& r : m_http.requests()) {
            n += r.path == "/nic" ? 1 : 0;
        }
        return n;
    }

private:
    QString m_folder;
    nettest::LoopbackHttp m_http;
    std::mutex m_mutex;
    std::string m_address = "192.0.2.1";
    QProcess m_chronyd;
    int m_ntpPort = 0;
};

class NetServicesE2E : public MeterTest {
protected:
    int clockLines() const
    {
        QFile file(m_root.filePath(QStringLiteral("clock.log")));
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return int(file.readAll().count('\n'));
    }
};

TEST_F(NetServicesE2E, StartActionsOncePerConnectionAndTheAddressWatchSplitsIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chronyd"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
        GTEST_SKIP() << "chronyd (package chrony) is missing";
    }
    const QString farFolder = m_root.filePath(QStringLiteral("far"));
    ASSERT_TRUE(QDir().mkpath(farFolder));
    FarSide far(m_nsB, m_addressB, farFolder);

    QFile services(dataFile(QStringLiteral("dyndns.ini")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write("[Teste]\r\nurl=" + far.url(QStringLiteral("/nic")).toLatin1() +
                   "\r\nmethod=get\r\nhostvar=hostname\r\nsuccessmsg=good|nochg\r\n");
    services.close();
    QFile settings(dataFile(QStringLiteral("tarnivelo.ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write(QStringLiteral("rserv=%1\r\naeacertrelog=1\r\naedyndns=1\r\ndyndns=Teste\r\n"
                                  "dyndnshost=casa.example.org\r\ndetrecon=1\r\n")
                       .arg(m_addressB)
                       .toLatin1());
    settings.close();

    // chronyd serves once its socket is bound: ask from the meter's side until it answers.
    const bool serving = MeterTest::waitFor(
        [&] {
            return testsupport::inNamespace(m_nsA, [&] { return net::QuerySntp(m_addressB, far.ntpPort(), 300).ok; });
        },
        10'000);
    ASSERT_TRUE(serving) << far.chronydOutput().toStdString();

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("TARNIVELO_TEST_CLOCK_LOG"), m_root.filePath(QStringLiteral("clock.log")));
    extra.insert(QStringLiteral("TARNIVELO_TEST_ADDRESS_SERVICES"), far.url(QStringLiteral("/ip")));
    extra.insert(QStringLiteral("TARNIVELO_TEST_ADDRESS_INTERVAL_MS"), QStringLiteral("1000"));
    Meter& meter = startMeter(extra);
    ASSERT_FALSE(HasFailure());
    const QStringList first = waitForConnection();
    ASSERT_EQ(first.size(), 15);

    // Once the connection is up: the clock asked to be set once, the name updated once.
    ASSERT_TRUE(waitFor([&] { return clockLines() == 1 && far.updates() == 1; }, 15'000))
        << "clock " << clockLines() << ", updates " << far.updates() << "; " << meter.errors().toStdString();
    collectLines(3000);
    EXPECT_EQ(clockLines(), 1);
    EXPECT_EQ(far.updates(), 1u);
    EXPECT_TRUE(readRaw(QStringLiteral("registo.dat")).isEmpty());

    // The public address changes: the connection is ended and logged with the old address, and the next one,
    // on the same interface, starts its own actions once.
    far.setAddress("192.0.2.77");
    ASSERT_TRUE(waitFor([this] { return !readRaw(QStringLiteral("registo.dat")).isEmpty(); }, 15'000))
        << "the address change did not end the connection; errors: " << meter.errors().toStdString();
    const std::vector<LogLine> log = readLog();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].fields.size(), 13);
    EXPECT_EQ(log[0].fields[12], QStringLiteral("192.0.2.1"));
    ASSERT_TRUE(waitFor([&] { return clockLines() == 2 && far.updates() == 2; }, 15'000))
        << "clock " << clockLines() << ", updates " << far.updates();
    collectLines(3000);
    EXPECT_EQ(clockLines(), 2);
    EXPECT_EQ(far.updates(), 2u);
    EXPECT_EQ(readLog().size(), 1u);

    // Closing stops the watch with everything else, at once and cleanly.
    EXPECT_EQ(runVerb({QStringLiteral("ffechar")}).exitCode, 0);
    ASSERT_TRUE(meter.waitForExit(5000));
    EXPECT_EQ(meter.process.exitCode(), 0) << meter.errors().toStdString();
}

} // namespace
