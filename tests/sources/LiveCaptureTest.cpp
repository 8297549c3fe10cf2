// Captures real traffic: a network namespace of the test's own, joined to this one by a veth pair, exchanges
// pings with the capture's side. Only the two veth addresses are ever used. Needs root (as in CI) and the ip and
// ping tools; skipped otherwise.

#include "sources/Capture.h"

#include "CaptureFrames.h"
#include "sources/Pcap.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <memory>

namespace tarnivelo::sources {
namespace {

// Looks through PATH first, then through four fixed directories, since the PATH of a service or a
// CI job may leave out the sbin ones where ip often lives. An empty result means the tool was
// found in neither.
QString FindTool(const char* name)
{
    const QString tool = QString::fromLatin1(name);
    QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                     QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    }
    return path;
}

QString Dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// An ICMP echo of 1000 data bytes: 20 bytes of IP header, 8 of ICMP header.
constexpr quint64 kEchoLength = 1028;
// Used both for ping's count and for the expected figures, so the two stay in step: 5 echoes of
// 1028 bytes make 5140 bytes each way.
constexpr int kPings = 5;

// Builds a network for each test and takes it down again. A test writes the range files, starts
// the capture on the host side of the pair, pings it from the namespace, and compares the counters
// with the exact byte count of those pings.
class LiveCaptureTest : public ::testing::Test {
protected:
    // What the machine lacks leads to a skip; what should work once the namespace exists is
    // asserted. Both return from here at once and the test body does not run, but TearDown still
    // does, so it must cope with a setup that stopped at any step.
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "capturing and making network namespaces need root";
        }
        m_ip = FindTool("ip");
        m_ping = FindTool("ping");
        if (m_ip.isEmpty() || m_ping.isEmpty()) {
            GTEST_SKIP() << "the ip (iproute2) and ping (iputils-ping) tools are needed";
        }
        if (!Pcap::Load(Pcap::DefaultLibraryNames())) {
            GTEST_SKIP() << "libpcap is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
        // Names and a /30 of 10.201.0.0/16 of this process's own, so that test processes run side by side.
        const auto pid = static_cast<quint32>(getpid());
        m_namespace = QStringLiteral("tarnivelo-cap-%1").arg(pid);
        // At most 3 + 6 + 1 = 10 characters, within the 15 that Linux allows for an interface
        // name.
        m_hostSide = QStringLiteral("tvc%1h").arg(pid % 1000000);
        m_peerSide = QStringLiteral("tvc%1p").arg(pid % 1000000);
        m_hostAddress = capturetest::Ip(10, 201, 0, 0) + 4 * (pid % 16384) + 1;
        m_peerAddress = m_hostAddress + 1;
        // Clears what a killed run with the same process number may have left; otherwise the names
        // would be taken. It needs the names set above, and its failures, the usual case, are
        // ignored.
        RemoveNetwork();
        if (!Ip({QStringLiteral("netns"), QStringLiteral("add"), m_namespace})) {
            GTEST_SKIP() << "cannot make a network namespace here: " << m_lastOutput.toStdString();
        }
        m_made = true;
        ASSERT_TRUE(MakeVethPair(true));
    }

    // The capture goes first: it must be gone before its adapter is removed and before the library
    // it uses is unloaded.
    void TearDown() override
    {
        m_capture.reset();
        RemoveNetwork();
        UnloadCaptureLibrary();
    }

    // True only when the program started, ended by itself within 20 seconds and returned 0. Its
    // output and error text are merged into m_lastOutput, which the next call overwrites, so a
    // message must use it before another command runs.
    bool Run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ok =
            process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        m_lastOutput = QString::fromLocal8Bit(process.readAll());
        return ok;
    }

    bool Ip(const QStringList& arguments) { return Run(m_ip, arguments); }
    // The -n option has ip itself enter the namespace, so the test process, and the capture in it,
    // stay in their own.
    bool IpInNamespace(const QStringList& arguments)
    {
        return Run(m_ip, QStringList{QStringLiteral("-n"), m_namespace} + arguments);
    }

    // The peer end is created directly inside the namespace, which must therefore exist. The steps
    // stop at the first that fails, so m_lastOutput holds that step's message. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    bool MakeVethPair(bool withHostAddress)
    {
        const QString host = Dotted(m_hostAddress) + QStringLiteral("/30");
        const QString peer = Dotted(m_peerAddress) + QStringLiteral("/30");
        bool ok = Ip({QStringLiteral("link"), QStringLiteral("add"), m_hostSide, QStringLiteral("type"),
                      QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), m_peerSide,
                      QStringLiteral("netns"), m_namespace});
        if (ok && withHostAddress) {
            ok = AddHostAddress();
        }
        ok = ok && Ip({QStringLiteral("link"), QStringLiteral("set"), m_hostSide, QStringLiteral("up")}) &&
             IpInNamespace({QStringLiteral("addr"), QStringLiteral("add"), peer, QStringLiteral("dev"), m_peerSide}) &&
             IpInNamespace({QStringLiteral("link"), QStringLiteral("set"), m_peerSide, QStringLiteral("up")});
        EXPECT_TRUE(ok) << m_lastOutput.toStdString();
        return ok;
    }

    // A step of its own because some tests take the address away and later give it back to the
    // same link.
    bool AddHostAddress()
    {
        return Ip({QStringLiteral("addr"), QStringLiteral("add"), Dotted(m_hostAddress) + QStringLiteral("/30"),
                   QStringLiteral("dev"), m_hostSide});
    }

    void RemoveNetwork()
    {
        // Empty when SetUp skipped before choosing the names: there is nothing to remove, and
        // perhaps no ip tool to do it with.
        if (m_namespace.isEmpty()) {
            return;
        }
        // Removing the namespace removes the peer side, and with it the pair.
        Ip({QStringLiteral("netns"), QStringLiteral("delete"), m_namespace});
        // The kernel takes a deleted namespace apart in the background, so the host side can
        // linger for a moment; this removes it now. When it has already gone the command fails,
        // which does no harm.
        Ip({QStringLiteral("link"), QStringLiteral("delete"), m_hostSide});
    }

    // Pings the capture's side from the namespace: kPings echo requests received, as many replies sent.
    void Ping()
    {
        // The 1000 bytes of -s plus 28 of headers make kEchoLength, so the two must change
        // together. Without a deadline, ping succeeds once any reply has come; a single lost echo
        // shows in the counters instead. A failed ASSERT leaves only this function, and the
        // calling test goes on.
        ASSERT_TRUE(
            Run(m_ip, {QStringLiteral("netns"), QStringLiteral("exec"), m_namespace, m_ping, QStringLiteral("-n"),
                       QStringLiteral("-q"), QStringLiteral("-c"), QString::number(kPings), QStringLiteral("-i"),
                       QStringLiteral("0.2"), QStringLiteral("-s"), QStringLiteral("1000"), QStringLiteral("-W"),
                       QStringLiteral("2"), Dotted(m_hostAddress)}))
            << m_lastOutput.toStdString();
    }

    // Writes one range per line into the directory that the capture is given. The tests call it
    // before StartCapture. Empty text still makes a file, so a list without ranges differs from a
    // list that is absent.
    void WriteRanges(const QByteArray& national, const QByteArray& local)
    {
        for (const auto& [name, text] : {std::pair{"rangesnac.txt", national}, std::pair{"rangesloc.txt", local}}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    QByteArray Peer() const { return Dotted(m_peerAddress).toLatin1(); }

    // The signal is connected before Start, so that an error reported during the start is counted
    // too.
    void StartCapture()
    {
        m_capture = std::make_unique<Capture>(m_dir.path());
        QObject::connect(m_capture.get(), &Capture::rangeFileError, [this] { ++m_rangeErrors; });
        m_capture->Start(m_hostSide);
        ASSERT_TRUE(m_capture->ThreadRunning());
    }

    // Polls every 10 ms. The condition is tested before the clock, so it is tried at least once,
    // even with a limit of 0. No event loop runs meanwhile, so the condition must come true
    // through another thread or the system.
    template <typename Done> static bool WaitFor(Done done, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms) {
                return false;
            }
            QThread::msleep(10);
        }
        return true;
    }

    // Waits for the counters to reach expected, then a little longer to see that they go no further.
    void ExpectCounters(const rules::TrafficCounters& expected)
    {
        // The result is ignored on purpose: after a time-out the comparison below fails and prints
        // the figures reached.
        WaitFor([&] { return m_capture->ReadCounters() == expected; }, 3000);
        QThread::msleep(300);
        EXPECT_EQ(m_capture->ReadCounters(), expected)
            << "downnac " << m_capture->ReadCounters().downnac << " downint " << m_capture->ReadCounters().downint
            << " upnac " << m_capture->ReadCounters().upnac << " upint " << m_capture->ReadCounters().upint;
    }

    // Fills in the totals as well, since they are part of the comparison: (5140, 0, 5140, 0) also
    // gives a download and an upload of 5140 each.
    static rules::TrafficCounters Counters(quint64 downnac, quint64 downint, quint64 upnac, quint64 upint)
    {
        rules::TrafficCounters c;
        c.downnac = qint64(downnac);
        c.downint = qint64(downint);
        c.upnac = qint64(upnac);
        c.upint = qint64(upint);
        c.download = c.downnac + c.downint;
        c.upload = c.upnac + c.upint;
        return c;
    }

    QString m_ip;
    QString m_ping;
    QString m_namespace;
    QString m_hostSide;
    QString m_peerSide;
    quint32 m_hostAddress = 0;
    quint32 m_peerAddress = 0;
    bool m_made = false;
    QString m_lastOutput;
    QTemporaryDir m_dir;
    int m_rangeErrors = 0;
    // Declared after m_dir and m_rangeErrors, which it uses through its path and its signal
    // handler, so it is destroyed before them.
    std::unique_ptr<Capture> m_capture;
};

// Multicast and broadcast the system may send by itself on a new link are local, as a real local file would say.
const QByteArray kLocalBase = "224.0.0.0/4\n255.255.255.255\n";

// The peer is listed as a /32 beside a network that plays no part, so all 5140 bytes each way must
// be national and none international.
TEST_F(LiveCaptureTest, NationalPeerLandsInTheNationalCounters)
{
    WriteRanges("198.51.100.0/24\n" + Peer() + "/32\n", kLocalBase);
    StartCapture();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); })) << m_capture->LastOpenError().toStdString();
    EXPECT_TRUE(m_capture->LastOpenError().isEmpty());
    EXPECT_EQ(m_capture->AdapterDescription(), m_hostSide);
    Ping();
    ExpectCounters(Counters(kPings * kEchoLength, 0, kPings * kEchoLength, 0));

    // Idle, the thread waits for packets; destroying it must not wait out a read.
    QThread::msleep(250);
    QElapsedTimer timer;
    timer.start();
    m_capture.reset();
    EXPECT_LT(timer.elapsed(), 100);
    EXPECT_EQ(m_rangeErrors, 0);
}

// The same pings, with the peer in neither file: what no range claims counts as international.
TEST_F(LiveCaptureTest, PeerInNoListIsInternational)
{
    WriteRanges("198.51.100.0/24\n", kLocalBase);
    StartCapture();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); })) << m_capture->LastOpenError().toStdString();
    Ping();
    ExpectCounters(Counters(0, kPings * kEchoLength, 0, kPings * kEchoLength));
}

TEST_F(LiveCaptureTest, LocalPeerIsNotCountedEvenWhenAlsoNational)
{
    WriteRanges(Peer() + "\n", kLocalBase + "10.201.0.0/16\n");
    StartCapture();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); })) << m_capture->LastOpenError().toStdString();
    Ping();
    // The expected counters are zero from the start, so there is nothing to wait for; the fixed
    // pause gives a wrong count time to appear.
    QThread::msleep(500);
    EXPECT_EQ(m_capture->ReadCounters(), rules::TrafficCounters{});
}

TEST_F(LiveCaptureTest, AddressGivenAfterTheOpenIsPickedUp)
{
    ASSERT_TRUE(Ip({QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), m_hostSide}));
    WriteRanges({}, kLocalBase);
    StartCapture();
    // Open, but with no address nothing can be told apart: not connected.
    QThread::msleep(1500);
    // An empty error here tells this state apart from an adapter that could not be opened, which
    // also counts as not connected.
    EXPECT_TRUE(m_capture->LastOpenError().isEmpty());
    EXPECT_FALSE(m_capture->CaptureConnected());

    ASSERT_TRUE(AddHostAddress()) << m_lastOutput.toStdString();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); }, 3000));
    Ping();
    ExpectCounters(Counters(0, kPings * kEchoLength, 0, kPings * kEchoLength));
}

// A network manager that renews the adapter's address by removing and adding it again: the connection goes on
// as one. Only an address gone for longer ends it.
TEST_F(LiveCaptureTest, AddressGoneForAMomentKeepsTheConnection)
{
    WriteRanges({}, kLocalBase);
    StartCapture();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); })) << m_capture->LastOpenError().toStdString();
    Ping();
    ExpectCounters(Counters(0, kPings * kEchoLength, 0, kPings * kEchoLength));

    const QStringList removeAddress{QStringLiteral("addr"), QStringLiteral("del"),
                                    Dotted(m_hostAddress) + QStringLiteral("/30"), QStringLiteral("dev"), m_hostSide};
    ASSERT_TRUE(Ip(removeAddress)) << m_lastOutput.toStdString();
    QElapsedTimer timer;
    timer.start();
    // Once false it stays false, so a single lapse in either loop below fails the test.
    bool alwaysConnected = true;
    while (timer.elapsed() < 2000) {
        alwaysConnected = alwaysConnected && m_capture->CaptureConnected();
        QThread::msleep(20);
    }
    ASSERT_TRUE(AddHostAddress()) << m_lastOutput.toStdString();
    timer.restart();
    // Goes on watching after the address is back, in case the connection drops late, on its
    // return.
    while (timer.elapsed() < 1500) {
        alwaysConnected = alwaysConnected && m_capture->CaptureConnected();
        QThread::msleep(20);
    }
    EXPECT_TRUE(alwaysConnected);
    Ping();
    // Both rounds of pings together, 10280 bytes each way: the counters did not start again when
    // the address returned.
    ExpectCounters(Counters(0, 2 * kPings * kEchoLength, 0, 2 * kPings * kEchoLength));

    ASSERT_TRUE(Ip(removeAddress)) << m_lastOutput.toStdString();
    timer.restart();
    // This time the address stays away. The end must come, but no sooner than 3 seconds after the
    // removal, which leaves room for the 2-second gap above.
    ASSERT_TRUE(WaitFor([&] { return !m_capture->CaptureConnected(); }, 10000));
    EXPECT_GE(timer.elapsed(), 3000);
}

TEST_F(LiveCaptureTest, AdapterThatGoesAwayIsReopenedAndCountingGoesOn)
{
    WriteRanges({}, kLocalBase);
    StartCapture();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); })) << m_capture->LastOpenError().toStdString();
    Ping();
    ExpectCounters(Counters(0, kPings * kEchoLength, 0, kPings * kEchoLength));

    // Deleting one end removes the pair but not the namespace, so MakeVethPair can later build it
    // again under the same names and addresses.
    ASSERT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("delete"), m_hostSide})) << m_lastOutput.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !m_capture->CaptureConnected(); }, 3000));
    // It keeps trying, silently, and says why it cannot open the adapter.
    ASSERT_TRUE(WaitFor([&] { return !m_capture->LastOpenError().isEmpty(); }, 3000));
    EXPECT_EQ(m_rangeErrors, 0);

    ASSERT_TRUE(MakeVethPair(true));
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); }, 5000));
    EXPECT_TRUE(m_capture->LastOpenError().isEmpty());
    Ping();
    // The first round is still included, 2 * 5140 = 10280: reopening the same adapter keeps the
    // counters, unlike SwitchAdapter in the next test.
    ExpectCounters(Counters(0, 2 * kPings * kEchoLength, 0, 2 * kPings * kEchoLength));
}

TEST_F(LiveCaptureTest, AnotherAdapterStartsTheCountersAgain)
{
    WriteRanges({}, kLocalBase);
    StartCapture();
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); })) << m_capture->LastOpenError().toStdString();
    Ping();
    ExpectCounters(Counters(0, kPings * kEchoLength, 0, kPings * kEchoLength));

    m_capture->SwitchAdapter(QStringLiteral("lo"));
    // Read without waiting: the old figures must be gone as soon as SwitchAdapter returns.
    EXPECT_EQ(m_capture->ReadCounters(), rules::TrafficCounters{});
    m_capture->SwitchAdapter(m_hostSide);
    ASSERT_TRUE(WaitFor([&] { return m_capture->CaptureConnected(); }));
    // Coming back to the first adapter does not bring its earlier 5140 bytes back.
    EXPECT_EQ(m_capture->ReadCounters(), rules::TrafficCounters{});
}

} // namespace
} // namespace tarnivelo::sources
