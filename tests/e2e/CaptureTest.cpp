#include "MeterFixture.h"

#include "rules/Cp1252.h"
#include "sources/Pcap.h"
#include "sources/trede.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <chrono>

using namespace tarnivelo;
using namespace tarnivelo::e2e;

namespace {

// Every echo carries 1000 bytes of data behind 8 bytes of ICMP header and the IP header: 20 bytes for IPv4, 40
// for IPv6.
constexpr int kEchoData = 1000;
constexpr int kPings = 3;

qint64 echoLength(const QString& address)
{
    return (address.contains(QLatin1Char(':')) ? 40 : 20) + 8 + kEchoData;
}

// The range files of every test. The link-local and multicast blocks are written into the national file on
// purpose: they are never counted, whatever the files say.
const QByteArray kNational = "198.51.100.0/24\r\n"
                             "2001:db8:1::/48\r\n"
                             "2001:db8:5::10 - 2001:db8:5::20\r\n"
                             "169.254.0.0/16\r\n"
                             "224.0.0.0/4\r\n"
                             "fe80::/10\r\n"
                             "ff00::/8\r\n";
const QByteArray kLocal = "10.202.0.0/16\r\n"
                          "2001:db8:1::99 # inside the national /48: local wins\r\n";

enum class Kind { National, International, Local };

// Addresses of namespace B's end of the veth, each reached through a route of its own straight over the link.
struct Peer {
    QString address;
    Kind kind;
};
const Peer kNationalV4{QStringLiteral("198.51.100.2"), Kind::National};
const Peer kInternationalV4{QStringLiteral("203.0.113.2"), Kind::International};
const Peer kNationalV6{QStringLiteral("2001:db8:1::2"), Kind::National};
const Peer kNationalV6InRange{QStringLiteral("2001:db8:5::15"), Kind::National};
const Peer kLocalV6{QStringLiteral("2001:db8:1::99"), Kind::Local};
const Peer kInternationalV6{QStringLiteral("2001:db8:2::2"), Kind::International};
const Peer kPeers[] = {kNationalV4, kInternationalV4, kNationalV6, kNationalV6InRange, kLocalV6, kInternationalV6};

// A's own global IPv6 addresses.
const QString kOwnV6 = QStringLiteral("2001:db8:a::1");
const QString kOwnV6Second = QStringLiteral("2001:db8:b::1");
const QString kOwnV4Second = QStringLiteral("192.0.2.1");

// downnac, upnac, downint, upint, as the rules say they must come out.
struct Counts {
    qint64 downnac = 0;
    qint64 upnac = 0;
    qint64 downint = 0;
    qint64 upint = 0;

    qint64 download() const { return downnac + downint; }
    qint64 upload() const { return upnac + upint; }
    // kPings echoes with a remote of that kind: each request sent, each reply received.
    void echoes(Kind kind, qint64 length)
    {
        const qint64 bytes = kPings * length;
        if (kind == Kind::National) {
            downnac += bytes;
            upnac += bytes;
        } else if (kind == Kind::International) {
            downint += bytes;
            upint += bytes;
        }
    }
};

// Capture mode on the veth of namespace A. The neighbours of every address the test gives are written in by hand on
// both sides, and its IPv6 addresses skip duplicate detection: no packet between those addresses but the test's own
// echoes. What the kernel sends by itself (router solicitations, multicast listener reports) is link-local or
// multicast.
class CaptureTest : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!sources::Pcap::Load(sources::Pcap::DefaultLibraryNames())) {
            GTEST_SKIP() << "libpcap is not installed";
        }
        captureTheVeth();
        for (const auto& [name, text] : {std::pair{"rangesnac.txt", kNational}, std::pair{"rangesloc.txt", kLocal}}) {
            QFile file(dataFile(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        m_macA = mac(m_nsA, m_veth);
        m_macB = mac(m_nsB, m_peer);
        ASSERT_FALSE(m_macA.isEmpty() || m_macB.isEmpty());
        neighbour(m_nsB, m_peer, m_addressA, m_macA);
        neighbour(m_nsA, m_veth, m_addressB, m_macB);
        for (const Peer& peer : kPeers) {
            addPeerAddress(peer.address);
        }
    }

    // The settings' placa (adapter mode) becomes adapter: capture mode on the same link.
    void captureTheVeth()
    {
        QFile file(dataFile(QStringLiteral("tarnivelo.ini")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = rules::Cp1252::decode(file.readAll());
        file.close();
        text.replace(QStringLiteral("placa=") + m_veth, QStringLiteral("adapter=") + m_veth);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(rules::Cp1252::encode(text));
    }

    static QString ip(const QString& ns, QStringList arguments)
    {
        arguments.prepend(ns);
        arguments.prepend(QStringLiteral("-n"));
        return testsupport::NamespacePair::ip(arguments);
    }

    static bool isV6(const QString& address) { return address.contains(QLatin1Char(':')); }
    // An address alone stands for itself only.
    static QString prefixed(const QString& address)
    {
        if (address.contains(QLatin1Char('/'))) {
            return address;
        }
        return address + (isV6(address) ? QStringLiteral("/128") : QStringLiteral("/32"));
    }

    static QString mac(const QString& ns, const QString& link)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), {"-n", ns, "-o", "link", "show", "dev", link});
        process.waitForFinished(10'000);
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})"))
                                                  .match(QString::fromLatin1(process.readAllStandardOutput()));
        return match.captured(1);
    }

    static void neighbour(const QString& ns, const QString& link, const QString& address, const QString& mac)
    {
        ASSERT_EQ(ip(ns, {"route", "replace", prefixed(address), "dev", link}), QString());
        ASSERT_EQ(ip(ns, {"neigh", "replace", address, "lladdr", mac, "dev", link, "nud", "permanent"}), QString());
    }

    static void addAddress(const QString& ns, const QString& link, const QString& address)
    {
        QStringList arguments{"address", "add", prefixed(address), "dev", link};
        if (isV6(address)) {
            arguments << QStringLiteral("nodad");
        }
        ASSERT_EQ(ip(ns, arguments), QString());
    }

    void addPeerAddress(const QString& address)
    {
        addAddress(m_nsB, m_peer, address);
        neighbour(m_nsA, m_veth, address, m_macB);
    }

    void addOwnAddress(const QString& address)
    {
        addAddress(m_nsA, m_veth, address);
        neighbour(m_nsB, m_peer, address, m_macA);
    }

    void removeOwnAddress(const QString& addressWithPrefix)
    {
        ASSERT_EQ(ip(m_nsA, {"address", "del", addressWithPrefix, "dev", m_veth}), QString());
    }

    // kPings echoes of kEchoData bytes from namespace ns to `to`, sent from `from` (an address, or the link's name
    // for a link-local or multicast destination); the replies that came, -1 when ping did not run.
    static int ping(const QString& ns, const QString& from, const QString& to)
    {
        QProcess process;
        process.start(QStringLiteral("ip"),
                      {"netns", "exec", ns, "ping", "-n", "-q", "-c", QString::number(kPings), "-i", "0.05", "-W", "1",
                       "-s", QString::number(kEchoData), "-I", from, to});
        if (!process.waitForFinished(20'000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+) received"))
                                                  .match(QString::fromLatin1(process.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // Echoes from A's address `from` to the peer, all answered, and what the rules say they count.
    void echo(const QString& from, const Peer& peer, Counts& expected)
    {
        EXPECT_EQ(ping(m_nsA, from, peer.address), kPings)
            << "from " << from.toStdString() << " to " << peer.address.toStdString();
        expected.echoes(peer.kind, echoLength(peer.address));
    }

    // Waits for the data line to show the download and upload expected; the last line seen otherwise.
    void expectDataLine(const Counts& expected)
    {
        const QString line = waitForLine(
            [&](const QStringList& f) {
                return f.size() == 15 && f[4].toLongLong() == expected.download() &&
                       f[5].toLongLong() == expected.upload();
            },
            5000);
        EXPECT_FALSE(line.isEmpty()) << "expected download " << expected.download() << " and upload "
                                     << expected.upload() << "; the last data line: "
                                     << (m_catcher.lines.isEmpty() ? "none" : m_catcher.lines.last().toStdString());
    }

    // The connection's log line: download, upload, downnac, upnac, downint, upint from its 7th field on.
    static void expectLogged(const QStringList& f, const Counts& expected)
    {
        ASSERT_EQ(f.size(), 13);
        const std::pair<const char*, qint64> fields[] = {
            {"download", expected.download()}, {"upload", expected.upload()}, {"downnac", expected.downnac},
            {"upnac", expected.upnac},         {"downint", expected.downint}, {"upint", expected.upint},
        };
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(f[6 + i].toLongLong(), fields[i].second)
                << fields[i].first << " in " << f.join(';').toStdString();
        }
    }

    QString m_macA, m_macB;
};

TEST_F(CaptureTest, EachPeerOfEitherFamilyIsCountedByItsRanges)
{
    addOwnAddress(kOwnV6);
    addAddress(m_nsA, m_veth, QStringLiteral("169.254.7.1/16"));
    addAddress(m_nsB, m_peer, QStringLiteral("169.254.7.2/16"));
    addAddress(m_nsA, m_veth, QStringLiteral("fe80::a/64"));
    addAddress(m_nsB, m_peer, QStringLiteral("fe80::b/64"));
    ASSERT_FALSE(HasFailure());
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList first = waitForConnection();
    ASSERT_EQ(first.size(), 15);

    Counts expected;
    echo(m_addressA, {m_addressB, Kind::Local}, expected); // in 10.202.0.0/16
    for (const Peer& peer : kPeers) {
        echo(isV6(peer.address) ? kOwnV6 : m_addressA, peer, expected);
    }
    // Never counted: link-local peers and multicast groups, though the national file lists them.
    EXPECT_EQ(ping(m_nsA, QStringLiteral("169.254.7.1"), QStringLiteral("169.254.7.2")), kPings);
    EXPECT_EQ(ping(m_nsA, m_veth, QStringLiteral("fe80::b")), kPings);
    EXPECT_GE(ping(m_nsA, m_veth, QStringLiteral("224.0.0.1")), 0);
    EXPECT_EQ(ping(m_nsA, m_veth, QStringLiteral("ff02::1")), kPings) << "the peer answers echoes to all nodes";
    expectDataLine(expected);

    const QStringList f = endAndReadTheOneLogLine(meter);
    expectLogged(f, expected);
    EXPECT_FALSE(meter.errors().contains(QLatin1String("ficheiro de ranges"))) << meter.errors().toStdString();
}

// A network manager that renumbers the link, or a new IPv6 prefix: addresses come and go while the capture is
// open, and the connection goes on as one as long as the link keeps an IPv4 or a global IPv6 address.
TEST_F(CaptureTest, AddressesThatComeAndGoDuringAConnectionAreFollowed)
{
    addOwnAddress(kOwnV6);
    ASSERT_FALSE(HasFailure());
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());
    const QStringList first = waitForConnection();
    ASSERT_EQ(first.size(), 15);

    Counts expected;
    echo(m_addressA, kInternationalV4, expected);
    echo(kOwnV6, kInternationalV6, expected);

    // New addresses count from their first packet on.
    ASSERT_NO_FATAL_FAILURE(addOwnAddress(kOwnV4Second));
    ASSERT_NO_FATAL_FAILURE(addOwnAddress(kOwnV6Second));
    echo(kOwnV4Second, kNationalV4, expected);
    echo(kOwnV6Second, kNationalV6, expected);

    ASSERT_NO_FATAL_FAILURE(removeOwnAddress(m_addressA + QStringLiteral("/30")));
    ASSERT_NO_FATAL_FAILURE(removeOwnAddress(prefixed(kOwnV6)));
    echo(kOwnV4Second, kInternationalV4, expected);
    echo(kOwnV6Second, kInternationalV6, expected);
    expectDataLine(expected);

    // With its last IPv4 address gone the link still has a global IPv6 one.
    ASSERT_NO_FATAL_FAILURE(removeOwnAddress(prefixed(kOwnV4Second)));
    QElapsedTimer sinceRemoval;
    sinceRemoval.start();
    echo(kOwnV6Second, kNationalV6InRange, expected);
    expectDataLine(expected);

    // What still comes for the old IPv6 address is dropped without a word, as IPv4 does: otherwise the
    // "unreachable" answers would be traffic of the link's own.
    ASSERT_EQ(ip(m_nsA, {"-6", "route", "add", "blackhole", prefixed(kOwnV6)}), QString());
    // An address that left is still the adapter's for a while, for its packets on their way; then it is not: what
    // the peer sends the addresses taken away is not counted. The capture thread lets them go in a round it makes
    // once a second, hence the margin.
    const qint64 grace = std::chrono::milliseconds(sources::trede::AddressGrace).count() + 2000;
    QTest::qWait(int(std::max<qint64>(0, grace - sinceRemoval.elapsed())));
    for (const QString& gone : {m_addressA, kOwnV6, kOwnV4Second}) {
        EXPECT_EQ(ping(m_nsB, isV6(gone) ? kNationalV6.address : kNationalV4.address, gone), 0);
    }
    expectDataLine(expected);

    const QStringList f = endAndReadTheOneLogLine(meter);
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0] + f[1], first[0] + first[1]) << "the connection that ended is not the one that began";
    expectLogged(f, expected);
}

TEST_F(CaptureTest, ALinkWithOnlyIpv6IsAConnectionOnceItHasAGlobalAddress)
{
    ASSERT_EQ(ip(m_nsA, {"-4", "address", "flush", "dev", m_veth}), QString());
    Meter& meter = startMeter();
    ASSERT_FALSE(HasFailure());

    // Its link-local address alone makes no connection.
    ASSERT_TRUE(callDados(1));
    for (const QString& line : collectLines(2000)) {
        EXPECT_TRUE(line.endsWith(QLatin1String(";0"))) << line.toStdString();
    }

    ASSERT_NO_FATAL_FAILURE(addOwnAddress(kOwnV6));
    const QStringList first = waitForConnection();
    ASSERT_EQ(first.size(), 15);
    Counts expected;
    echo(kOwnV6, kNationalV6, expected);
    echo(kOwnV6, kInternationalV6, expected);
    expectDataLine(expected);

    expectLogged(endAndReadTheOneLogLine(meter), expected);
}

} // namespace
