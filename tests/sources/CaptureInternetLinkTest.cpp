// The capture of "*" follows the link that carries the Internet: two links of a network namespace of the test's
// own lead to a second namespace, and the default route moves from one to the other. Pings go only between the
// two namespaces. Needs root, the ip and ping tools, and libpcap; skipped otherwise.

#include "sources/trede.h"

#include "sources/Pcap.h"
#include "sources/SharedAdapterList.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace tarnivelo::sources {
namespace {

using testsupport::NamespacePair;
using namespace std::chrono_literals;

// An ICMP echo of 1000 data bytes: 20 bytes of IP header, 8 of ICMP header.
constexpr quint64 kEchoLength = 1028;
constexpr int kPings = 3;

quint64 International(const CaptureCounters& counters)
{
    return counters.downint.load() + counters.upint.load();
}

TEST(CaptureInternetLink, TheCaptureMovesWithTheDefaultRouteAndItsCountersGoOn)
{
    if (const QString why = testsupport::namespaceTestsUnavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    const auto library = Pcap::Load(Pcap::DefaultLibraryNames());
    if (!library) {
        GTEST_SKIP() << "libpcap is not installed";
    }
    NamespacePair pair;
    ASSERT_EQ(pair.Make(QStringLiteral("ci"), QStringLiteral("10.211")), QString());
    const auto ip = [&](const QString& ns, QStringList arguments) {
        arguments.prepend(ns);
        arguments.prepend(QStringLiteral("-n"));
        return NamespacePair::ip(arguments);
    };
    const auto pingFromB = [&](const QString& address) {
        return testsupport::runCommand(QStringLiteral("ip"),
                                       {"netns", "exec", pair.nsB, "ping", "-n", "-q", "-c", QString::number(kPings),
                                        "-i", "0.2", "-s", "1000", "-W", "2", address});
    };
    // A second link beside the pair's, as a laptop has its Wi-Fi beside its cable.
    const QString second = pair.veth + QStringLiteral("w");
    for (const QStringList& step : {
             QStringList{"link", "add", second, "type", "veth", "peer", "name", pair.peer + "w", "netns", pair.nsB},
             QStringList{"address", "add", "10.212.0.1/30", "dev", second},
             QStringList{"link", "set", second, "up"},
             QStringList{"route", "add", "default", "via", pair.addressB, "dev", pair.veth},
         }) {
        ASSERT_EQ(ip(pair.nsA, step), QString());
    }
    ASSERT_EQ(ip(pair.nsB, {"address", "add", "10.212.0.2/30", "dev", pair.peer + "w"}), QString());
    ASSERT_EQ(ip(pair.nsB, {"link", "set", pair.peer + "w", "up"}), QString());

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    SharedAdapterList adapters;
    // Made in namespace A, the capture thread lives there.
    auto capture = testsupport::inNamespace(pair.nsA, [&] {
        return std::make_unique<trede>(library, QStringLiteral("*"), data.path(), adapters, trede::RangeMessages{});
    });
    ASSERT_TRUE(capture);
    const auto openOn = [&](const QString& device) {
        return testsupport::waitFor(
            [&] { return capture->Device() == device && capture->CaptureOpen() && capture->Addressed(); }, 5s);
    };
    ASSERT_TRUE(openOn(pair.veth)) << capture->LastOpenError().toStdString();
    ASSERT_EQ(pingFromB(pair.addressA), QString());
    EXPECT_TRUE(
        testsupport::waitFor([&] { return International(capture->Counters()) == 2 * kPings * kEchoLength; }, 3s))
        << International(capture->Counters());

    // The Internet moves to the second link: it is captured from then on, and the first one no longer is.
    ASSERT_EQ(ip(pair.nsA, {"route", "replace", "default", "via", "10.212.0.2", "dev", second}), QString());
    ASSERT_TRUE(openOn(second)) << capture->LastOpenError().toStdString();
    ASSERT_EQ(pingFromB(QStringLiteral("10.212.0.1")), QString());
    ASSERT_EQ(pingFromB(pair.addressA), QString());
    EXPECT_TRUE(
        testsupport::waitFor([&] { return International(capture->Counters()) == 4 * kPings * kEchoLength; }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(International(capture->Counters()), 4 * kPings * kEchoLength);

    // No route, no Internet: nothing is captured.
    ASSERT_EQ(ip(pair.nsA, {"route", "del", "default"}), QString());
    EXPECT_TRUE(testsupport::waitFor([&] { return capture->Device().isEmpty() && !capture->CaptureOpen(); }, 5s));
    capture.reset();
}

} // namespace
} // namespace tarnivelo::sources
