/*
 * Runs the interface-reading code against real kernel interfaces in throwaway network namespaces,
 * so that names, indexes, counters and carrier come from the kernel and not from a fake. The
 * fixture joins two namespaces by a veth pair, and a test changes that pair with `ip` commands or
 * sends UDP datagrams across it. Whatever looks at the interfaces must run through inNamespace()
 * in namespace A, because the veth end under test exists there alone. Traffic checks compare a
 * reading taken before the datagrams with one taken after they have arrived.
 */
#include "support/NetworkNamespace.h"

#include "rules/Settings.h"
#include "sources/Adapters.h"
#include "sources/KernelInterfaceTable.h"
#include "sources/TrafficSource.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <tuple>
#include <vector>

using namespace tarnivelo;
using namespace tarnivelo::sources;
using namespace tarnivelo::testsupport;

namespace {

// A UDP socket bound to an address inside a namespace; closed with the object.
class UdpSocket {
public:
    UdpSocket(const QString& ns, const QString& address, quint16 port)
    {
        // A socket stays in the network namespace it was created in, so creation and bind run
        // inside while send() and receive() later use the descriptor from outside.
        m_fd = inNamespace(ns, [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local = endpoint(address, port);
            // When socket() fails, fd is -1, the bind is skipped and that -1 becomes m_fd; a
            // failed bind closes the descriptor and gives the same -1. Tests must therefore ask
            // valid() before sending.
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        });
    }
    ~UdpSocket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would hold the same descriptor and close it a second time.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool valid() const { return m_fd >= 0; }

    // Sends `count` datagrams of `size` bytes each; the number sent.
    int send(const QString& address, quint16 port, int count, int size) const
    {
        const sockaddr_in peer = endpoint(address, port);
        const std::vector<char> payload(size_t(size), 'x');
        int sent = 0;
        for (int i = 0; i < count; ++i) {
            // A datagram counts only when its full size was accepted. A refused one does not end
            // the loop, so the result can fall below `count`.
            if (::sendto(m_fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                         sizeof(peer)) == size) {
                ++sent;
            }
        }
        return sent;
    }

    // Receives up to `count` datagrams, waiting at most two seconds for each; the bytes received.
    qint64 receive(int count) const
    {
        qint64 bytes = 0;
        // Larger than the biggest UDP payload, so no datagram is cut short and the byte sum is
        // exact.
        std::vector<char> buffer(65536);
        for (int i = 0; i < count; ++i) {
            pollfd ready{m_fd, POLLIN, 0};
            // A lost datagram ends the loop with what came so far instead of blocking the test:
            // with 39 of 40 datagrams of 1000 bytes, the result is 39000 after a last wait of two
            // seconds.
            if (::poll(&ready, 1, 2000) != 1) {
                break;
            }
            const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (got < 0) {
                break;
            }
            bytes += got;
        }
        return bytes;
    }

private:
    static sockaddr_in endpoint(const QString& address, quint16 port)
    {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &result.sin_addr);
        return result;
    }

    int m_fd = -1;
};

// Two network namespaces of the test's own, joined by a veth pair: `m_veth` in namespace A with the first
// address of a /30 of 10.200.x.0, its peer in namespace B with the second. Traffic only ever goes between the
// two. Both namespaces, and everything in them, are deleted when the test ends, however it ends.
class VethPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip inside SetUp() also keeps the test body from running, so the tests may rely on
        // the pair being there.
        if (const QString why = namespaceTestsUnavailable(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        const QString failure = m_pair.Make(QStringLiteral("tvsrc"), QStringLiteral("10.200"));
        // The order of the two checks matters: a machine that cannot provide the pair skips the
        // test, while a failure reported with the pair available fails it.
        if (!m_pair.available()) {
            GTEST_SKIP() << failure.toStdString();
        }
        ASSERT_EQ(failure, QString());
        m_nsA = m_pair.nsA;
        m_nsB = m_pair.nsB;
        m_veth = m_pair.veth;
        m_peer = m_pair.peer;
        m_addressA = m_pair.addressA;
        m_addressB = m_pair.addressB;
    }

    // An empty string means that the command succeeded; otherwise it holds the failure text.
    // Comparing with QString() therefore prints the reason when a test fails.
    static QString ip(const QStringList& arguments) { return runCommand(QStringLiteral("ip"), arguments); }

    NamespacePair m_pair;
    QString m_nsA, m_nsB, m_veth, m_peer, m_addressA, m_addressB;
};

TEST_F(VethPair, ListsTheInterfacesInIndexOrder)
{
    auto list = [this] {
        return inNamespace(m_nsA, [] {
            // The entry put in beforehand must be missing from the result: the function replaces
            // the list and does not append to it.
            QStringList descriptions{QStringLiteral("stale")};
            ListAdapterDescriptions(descriptions);
            return descriptions;
        });
    };
    EXPECT_EQ(list(), (QStringList{QStringLiteral("lo"), m_veth}));

    // Made later, so listed later, though its name sorts first.
    const QString later = QString(m_veth).replace(QLatin1Char('a'), QLatin1Char('A'));
    // Both names depend on m_veth containing an 'a': without one, the replacement would give
    // m_veth itself and the link could not be added. The second end goes to namespace B, so it
    // must not show up in A's list.
    const QString laterPeer = QString(m_veth).replace(QLatin1Char('a'), QLatin1Char('B'));
    ASSERT_EQ(ip({"-n", m_nsA, "link", "add", later, "type", "veth", "peer", "name", laterPeer, "netns", m_nsB}),
              QString());
    EXPECT_EQ(list(), (QStringList{QStringLiteral("lo"), m_veth, later}));
}

TEST_F(VethPair, CountersGrowWithTheTrafficEachWay)
{
    rules::Options adapterMode;
    adapterMode.placa = m_veth;
    rules::Options dialUpMode;
    TrafficSource adapterSource(adapterMode);
    TrafficSource dialUpSource(dialUpMode);
    struct Tick {
        bool present = false, counting = false, up = false;
        QString name;
        rules::TrafficCounters reading;
    };
    // Query() comes first so that the values collected after it belong to the same tick. Both
    // sources go through here, each keeping its own state between calls.
    auto tick = [this](TrafficSource& source) {
        return inNamespace(m_nsA, [&source] {
            source.Query();
            return Tick{source.SourcePresent(), source.SourceCounting(), source.SourceUp(), source.SourceName(),
                        source.ReadSource()};
        });
    };
    auto octets = [this] { return inNamespace(m_nsA, [this] { return ReadAdapterOctets(m_veth); }); };

    EXPECT_TRUE(inNamespace(m_nsA, [this] { return AdapterPresent(m_veth); }));
    // Names are matched with regard to case: the loopback interface is "lo", so "LO" is absent.
    EXPECT_FALSE(inNamespace(m_nsA, [] { return AdapterPresent(QStringLiteral("LO")); }));
    // Packets the kernel sends by itself may already have been counted, so the test looks at
    // differences from this point and never at absolute values.
    const AdapterOctets before = octets();
    const Tick first = tick(adapterSource);
    EXPECT_TRUE(first.present && first.counting && first.up);
    EXPECT_EQ(first.name, m_veth);
    const Tick noDialUp = tick(dialUpSource);
    EXPECT_FALSE(noDialUp.present);
    // The namespace holds no dial-up link, so the source in that mode is absent and reads as zero,
    // although the veth beside it is up.
    EXPECT_EQ(noDialUp.reading, rules::TrafficCounters{});

    UdpSocket a(m_nsA, m_addressA, 40001);
    UdpSocket b(m_nsB, m_addressB, 40002);
    ASSERT_TRUE(a.valid() && b.valid());
    // Much more one way than the other, so that received and sent cannot be mistaken for each other.
    constexpr int OutCount = 40, OutSize = 1000, InCount = 10, InSize = 1200;
    ASSERT_EQ(a.send(m_addressB, 40002, OutCount, OutSize), OutCount);
    // Receiving everything before the next reading makes sure that the datagrams have crossed the
    // link by the time the counters are compared.
    ASSERT_EQ(b.receive(OutCount), OutCount * OutSize);
    ASSERT_EQ(b.send(m_addressA, 40001, InCount, InSize), InCount);
    ASSERT_EQ(a.receive(InCount), InCount * InSize);

    const AdapterOctets after = octets();
    // The payload is 40 * 1000 = 40000 bytes out and 10 * 1200 = 12000 in. Headers are counted as
    // well, hence "at least". The upper limit of 40000 on the received side fails if the two
    // directions are swapped.
    EXPECT_GE(after.sent - before.sent, quint64(OutCount * OutSize));
    EXPECT_GE(after.received - before.received, quint64(InCount * InSize));
    EXPECT_LT(after.received - before.received, quint64(OutCount * OutSize));

    const Tick second = tick(adapterSource);
    EXPECT_GE(second.reading.upload - first.reading.upload, OutCount * OutSize);
    EXPECT_GE(second.reading.download - first.reading.download, InCount * InSize);
    EXPECT_LT(second.reading.download - first.reading.download, OutCount * OutSize);
}

// The monitor asks the kernel for the watched interface by name on one socket that lives as long as it does:
// an interface made again (another index) is the same interface for it, an alternative name is not its name,
// and the other interfaces beside it are never read.
TEST_F(VethPair, WatchedInterfaceIsFoundAgainByName)
{
    KernelInterfaceTable table;
    auto read = [&](const QString& name) { return inNamespace(m_nsA, [&] { return table.ReadLink(name); }); };
    // Twenty neighbours make a read that returns more than the named interface visible: the size
    // check below expects exactly one row.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ip({"-n", m_nsA, "link", "add", QStringLiteral("tvbr%1").arg(i), "type", "bridge"}), QString());
    }

    const std::optional<InterfaceRows> first = read(m_veth);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().name, m_veth);
    EXPECT_EQ(first->front().type, ARPHRD_ETHER);
    // An unknown name is an answer with no rows, which is distinct from an empty optional. The
    // same holds further down for the alternative name and the deleted interface.
    const std::optional<InterfaceRows> none = read(QStringLiteral("tvnone0"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    const std::optional<InterfaceRows> ppp = inNamespace(m_nsA, [&] { return table.ReadPppLinks(); });
    ASSERT_TRUE(ppp.has_value());
    EXPECT_TRUE(ppp->empty());

    const QString altName = QStringLiteral("tvalt%1").arg(QRandomGenerator::global()->bounded(100000));
    // Where the `ip` tool or the kernel refuses alternative names, this part is left out and the
    // rest of the test still runs.
    if (ip({"-n", m_nsA, "link", "property", "add", "dev", m_veth, "altname", altName}).isEmpty()) {
        const std::optional<InterfaceRows> byAltName = read(altName);
        ASSERT_TRUE(byAltName.has_value());
        EXPECT_TRUE(byAltName->empty());
    }

    ASSERT_EQ(ip({"-n", m_nsA, "link", "delete", m_veth}), QString());
    const std::optional<InterfaceRows> gone = read(m_veth);
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(gone->empty());
    // Deleting one end of a veth pair removes the other too, so both are made again and the peer's
    // name is free to be reused in B.
    ASSERT_EQ(ip({"-n", m_nsA, "link", "add", m_veth, "type", "veth", "peer", "name", m_peer, "netns", m_nsB}),
              QString());
    const std::optional<InterfaceRows> again = read(m_veth);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->size(), 1u);
    // A different index shows that the row describes the new interface and not a remembered one.
    EXPECT_NE(again->front().index, first->front().index);
}

TEST_F(VethPair, ListedInAnyStateUntilDeleted)
{
    auto present = [this] { return inNamespace(m_nsA, [this] { return AdapterPresent(m_veth); }); };

    ASSERT_EQ(ip({"-n", m_nsA, "link", "set", m_veth, "down"}), QString());
    // Presence here means that the interface exists, not that it is up; the carrier test below
    // asks TrafficSource, which is stricter.
    EXPECT_TRUE(present());

    ASSERT_EQ(ip({"-n", m_nsA, "link", "delete", m_veth}), QString());
    EXPECT_FALSE(present());
    // Reading an interface that no longer exists gives zero octets.
    EXPECT_EQ(inNamespace(m_nsA, [this] { return ReadAdapterOctets(m_veth); }), AdapterOctets{});
    EXPECT_EQ(inNamespace(m_nsA,
                          [] {
                              QStringList descriptions;
                              ListAdapterDescriptions(descriptions);
                              return descriptions;
                          }),
              QStringList{QStringLiteral("lo")});
}

// What a dropped Wi-Fi or a pulled cable does to a link: the far end goes, the interface stays.
TEST_F(VethPair, TheSourceCountsTheInterfaceOnlyWhileItHasItsCarrier)
{
    rules::Options options;
    options.placa = m_veth;
    // One source, made inside A, serves the whole test, so each later check shows how the same
    // object follows the changes.
    auto source = inNamespace(m_nsA, [&] { return std::make_shared<TrafficSource>(options, nullptr); });
    auto present = [&] {
        return inNamespace(m_nsA, [&] {
            source->Query();
            return source->SourcePresent();
        });
    };

    EXPECT_TRUE(present());
    // Taking the peer down removes the carrier from m_veth, which itself stays set up.
    ASSERT_EQ(ip({"-n", m_nsB, "link", "set", m_peer, "down"}), QString());
    EXPECT_FALSE(present());
    ASSERT_EQ(ip({"-n", m_nsB, "link", "set", m_peer, "up"}), QString());
    // The carrier may return a moment after the command has finished, so this check is repeated
    // for up to five seconds.
    EXPECT_TRUE(waitFor(present, std::chrono::seconds(5)));
    ASSERT_EQ(ip({"-n", m_nsA, "link", "set", m_veth, "down"}), QString());
    EXPECT_FALSE(present());
}

} // namespace
