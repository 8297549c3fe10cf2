/*
 * Checks the dial-up mode of TrafficSource on a real PPP link, from connection through counted
 * traffic to hang-up. The fixture starts one pppd in namespace A, which launches its peer in B
 * over a pseudo-terminal, and the test then queries the source inside A until the link is up.
 * After a reset, datagrams sent from A to B must appear as upload. TearDown() stops pppd before it
 * removes the namespaces, and it copes with a setup that stopped halfway.
 */
#include "support/NetworkNamespace.h"

#include "sources/PppLink.h"
#include "sources/TrafficSource.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace tarnivelo;
using namespace tarnivelo::sources;
using namespace tarnivelo::testsupport;

namespace {

using namespace std::chrono_literals;

// Gives the first reason why the test cannot run, or an empty string when it can. The device is
// really opened, since its mere existence would not show that PPP can be used.
QString pppUnavailable()
{
    if (const QString why = namespaceTestsUnavailable(); !why.isEmpty()) {
        return why;
    }
    const int fd = ::open("/dev/ppp", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return QStringLiteral("the kernel offers no PPP here (/dev/ppp cannot be opened)");
    }
    ::close(fd);
    if (QStandardPaths::findExecutable(QStringLiteral("pppd")).isEmpty()) {
        return QStringLiteral("pppd (package ppp) is not installed");
    }
    return {};
}

// A UDP socket made inside a namespace, bound to one of its addresses.
int boundUdpSocket(const QString& ns, const QString& address)
{
    // The descriptor remains tied to this namespace, so the caller may send, poll and close from
    // outside. The caller owns it; -1 means that the socket or the bind failed.
    return inNamespace(ns, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(40003);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &local.sin_addr);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    });
}

// A PPP link between two pppd in two namespaces of the test's own, talking over a pseudo-terminal: the pppd in
// A starts its peer in B on the other side of the pty. Addresses 10.201.x.1 (A) and 10.201.x.2 (B) exist only
// on the link. The namespaces and every process in them end with the test.
class PppPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = pppUnavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString() << "; the state mapping is covered by the table tests";
        }
        static std::atomic<int> serial{0};
        // The process id keeps parallel test processes apart and the serial keeps fixtures within
        // one process apart: the first in process 4321 uses tarnivelo-ppp-4321-0-a and
        // tarnivelo-ppp-4321-0-b.
        const int n = serial++;
        m_nsA = QStringLiteral("tarnivelo-ppp-%1-%2-a").arg(::getpid()).arg(n);
        m_nsB = QStringLiteral("tarnivelo-ppp-%1-%2-b").arg(::getpid()).arg(n);
        const quint32 subnet = QRandomGenerator::global()->bounded(256u);
        m_addressA = QStringLiteral("10.201.%1.1").arg(subnet);
        m_addressB = QStringLiteral("10.201.%1.2").arg(subnet);
        // Failing to make the first namespace skips the test. Once it exists, namespaces evidently
        // work here, so trouble with the second is a failure.
        if (const QString failure = runCommand("ip", {"netns", "add", m_nsA}); !failure.isEmpty()) {
            GTEST_SKIP() << "network namespaces are not available: " << failure.toStdString();
        }
        // Set only after the namespace was made, so that TearDown() deletes what exists even when
        // setup ends early.
        m_madeA = true;
        ASSERT_EQ(runCommand("ip", {"netns", "add", m_nsB}), QString());
        m_madeB = true;

        // With nodetach, pppd stays the child that QProcess can stop. Both ends get the same
        // options, and novj and noccp keep header and payload compression out of the measured
        // traffic.
        const QString common = QStringLiteral("nodetach noauth local nocrtscts nolock nodefaultroute nopersist "
                                              "maxfail 1 lcp-echo-interval 0 novj noccp");
        // The addresses are given as local:remote, so the peer has them in the opposite order from
        // the pppd in A. The whole command is one argument, the one that follows "pty".
        const QString peer =
            QStringLiteral("ip netns exec %1 pppd %2 notty %3:%4").arg(m_nsB, common, m_addressB, m_addressA);
        m_pppd = std::make_unique<QProcess>();
        m_pppd->setProcessChannelMode(QProcess::MergedChannels);
        m_pppd->start(QStringLiteral("ip"), QStringList{"netns", "exec", m_nsA, "pppd"} +
                                                common.split(QLatin1Char(' ')) +
                                                QStringList{m_addressA + ":" + m_addressB, "pty", peer});
        // This proves only that the command was launched; the link is negotiated later, and the
        // test waits for that itself.
        ASSERT_TRUE(m_pppd->waitForStarted()) << m_pppd->errorString().toStdString();
    }

    void TearDown() override
    {
        stopPppd();
        for (const auto& [made, ns] : {std::pair{m_madeA, m_nsA}, std::pair{m_madeB, m_nsB}}) {
            if (!made) {
                continue;
            }
            endProcessesIn(ns);
            EXPECT_EQ(runCommand("ip", {"netns", "delete", ns}), QString());
        }
    }

    // Asks pppd to end and kills it after ten seconds. The test calls this and TearDown() calls it
    // again, so it does nothing when the process has stopped or was never created.
    void stopPppd()
    {
        if (m_pppd && m_pppd->state() != QProcess::NotRunning) {
            m_pppd->terminate();
            if (!m_pppd->waitForFinished(10'000)) {
                m_pppd->kill();
                m_pppd->waitForFinished();
            }
        }
    }

    // What pppd said so far; the output only moves into the buffer while waiting on the process.
    QString pppdOutput()
    {
        m_pppd->waitForFinished(200);
        return QString::fromLocal8Bit(m_pppd->readAll()).trimmed();
    }

    // The peer pppd started by the test's own pppd, should it outlive it.
    static void endProcessesIn(const QString& ns)
    {
        QProcess pids;
        pids.start(QStringLiteral("ip"), {"netns", "pids", ns});
        pids.waitForFinished();
        for (const QByteArray& line : pids.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const pid_t pid = line.trimmed().toInt(&ok);
            // The output ends in a newline, so the split yields an empty piece that is no number.
            // Zero and negative values must not reach kill(), where they stand for groups of
            // processes.
            if (ok && pid > 0) {
                ::kill(pid, SIGTERM);
            }
        }
    }

    QString m_nsA, m_nsB, m_addressA, m_addressB;
    bool m_madeA = false;
    bool m_madeB = false;
    std::unique_ptr<QProcess> m_pppd;
};

TEST_F(PppPair, DialUpModeFollowsTheLink)
{
    rules::Options dialUpMode;
    TrafficSource source(dialUpMode);
    auto query = [&] {
        inNamespace(m_nsA, [&] {
            source.Query();
            return true;
        });
    };

    // The state changes only through a query, so the condition asks again on each try; negotiation
    // gets up to 20 seconds.
    const bool connected = waitFor(
        [&] {
            query();
            return source.DialState() == PppLink::StateConnected;
        },
        20s);
    ASSERT_TRUE(connected) << "the link did not come up: " << pppdOutput().toStdString();
    EXPECT_TRUE(source.SourcePresent());
    EXPECT_TRUE(source.SourceCounting());
    EXPECT_TRUE(source.SourceUp());
    EXPECT_TRUE(source.SourceName().startsWith(QStringLiteral("ppp"))) << source.SourceName().toStdString();
    EXPECT_GT(source.ActiveDialConnection().handle, 0);

    // The tick that starts the connection.
    inNamespace(m_nsA, [&] {
        // Makes the interface's present figures the starting point, so that the reading just below
        // is zero whatever the link has carried so far.
        source.ResetSource();
        return true;
    });
    EXPECT_EQ(inNamespace(m_nsA, [&] { return source.ReadSource(); }), rules::TrafficCounters{});

    const int a = boundUdpSocket(m_nsA, m_addressA);
    const int b = boundUdpSocket(m_nsB, m_addressB);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    constexpr int Count = 30, Size = 1000;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(40003);
    ::inet_pton(AF_INET, m_addressB.toLatin1().constData(), &peer.sin_addr);
    const std::vector<char> payload(Size, 'p');
    int received = 0;
    std::vector<char> buffer(65536);
    for (int i = 0; i < Count; ++i) {
        ::sendto(a, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
        pollfd ready{b, POLLIN, 0};
        // Each datagram is awaited before the next is sent, and only those arriving whole are
        // counted. The limits below rest on that number: if 28 of 30 arrive, upload must reach
        // 28000 bytes and download, with nothing sent back, must stay below it.
        if (::poll(&ready, 1, 2000) == 1 && ::recv(b, buffer.data(), buffer.size(), 0) == Size) {
            ++received;
        }
    }
    ::close(a);
    ::close(b);
    ASSERT_GT(received, 0);

    query();
    const rules::TrafficCounters reading = inNamespace(m_nsA, [&] { return source.ReadSource(); });
    EXPECT_GE(reading.upload, qint64(received) * Size);
    EXPECT_LT(reading.download, qint64(received) * Size);

    stopPppd();
    // The source notices the end of the link through its queries, so they are repeated for up to
    // ten seconds; afterwards it must not keep the old interface name.
    EXPECT_TRUE(waitFor(
        [&] {
            query();
            return !source.SourcePresent();
        },
        10s));
    EXPECT_EQ(source.SourceName(), QString());
}

} // namespace
