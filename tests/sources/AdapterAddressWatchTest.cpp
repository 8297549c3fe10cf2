// Follows the addresses of a real veth in a network namespace of the test's own while they are added and removed.
// Needs root and the ip tool; skipped otherwise.

#include "sources/AdapterAddressWatch.h"

#include "CaptureFrames.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>

namespace tarnivelo::sources {
namespace {

using capturetest::V6;
using testsupport::NamespacePair;

quint32 Dotted(const QString& text)
{
    quint32 address = 0;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        address = address << 8 | part.toUInt();
    }
    return address;
}

// Whether the kernel announces news on the watch's socket within two seconds.
bool NewsComes(const AdapterAddressWatch& watch)
{
    pollfd fd{watch.NewsFd(), POLLIN, 0};
    return ::poll(&fd, 1, 2000) == 1;
}

bool HasAddress6(const AdapterAddresses& addresses, const char* text)
{
    return std::find(addresses.ipv6.begin(), addresses.ipv6.end(), V6(text)) != addresses.ipv6.end();
}

TEST(AdapterAddressWatch, FollowsTheAddressesOfARealAdapterAsTheyChange)
{
    if (const QString why = testsupport::namespaceTestsUnavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    NamespacePair pair;
    ASSERT_EQ(pair.Make(QStringLiteral("aw"), QStringLiteral("10.209")), QString());
    const quint32 first = Dotted(pair.addressA);
    const auto inA = [&](QStringList arguments) {
        arguments.prepend(pair.nsA);
        arguments.prepend(QStringLiteral("-n"));
        return NamespacePair::ip(arguments);
    };

    const bool done = testsupport::inNamespace(pair.nsA, [&] {
        AdapterAddressWatch watch(pair.veth);
        EXPECT_GE(watch.NewsFd(), 0);
        EXPECT_TRUE(watch.Refresh());
        EXPECT_EQ(watch.Addresses().ipv4, std::vector<quint32>{first});
        EXPECT_FALSE(watch.Addresses().globalIpv6);
        EXPECT_TRUE(watch.Addresses().Reaches());
        EXPECT_FALSE(watch.Refresh()) << "nothing changed";

        // A global IPv6 address, then the only IPv4 one removed: the adapter still reaches beyond its link.
        EXPECT_EQ(inA({"address", "add", "2001:db8:9::1/64", "dev", pair.veth, "nodad"}), QString());
        EXPECT_TRUE(NewsComes(watch));
        EXPECT_TRUE(watch.Refresh());
        EXPECT_TRUE(HasAddress6(watch.Addresses(), "2001:db8:9::1"));
        EXPECT_TRUE(watch.Addresses().globalIpv6);
        EXPECT_EQ(inA({"address", "del", pair.addressA + "/30", "dev", pair.veth}), QString());
        EXPECT_TRUE(NewsComes(watch));
        EXPECT_TRUE(watch.Refresh());
        EXPECT_TRUE(watch.Addresses().ipv4.empty());
        EXPECT_TRUE(watch.Addresses().Reaches());

        // A point-to-point address: the adapter's own end, not the far one.
        EXPECT_EQ(inA({"address", "add", "10.209.250.9", "peer", "10.209.250.10", "dev", pair.veth}), QString());
        EXPECT_TRUE(NewsComes(watch));
        EXPECT_TRUE(watch.Refresh());
        EXPECT_EQ(watch.Addresses().ipv4, std::vector<quint32>{capturetest::Ip(10, 209, 250, 9)});

        // Only link-local addresses left: the adapter reaches nothing beyond its link.
        EXPECT_EQ(inA({"address", "del", "10.209.250.9", "peer", "10.209.250.10", "dev", pair.veth}), QString());
        EXPECT_EQ(inA({"address", "del", "2001:db8:9::1/64", "dev", pair.veth}), QString());
        EXPECT_TRUE(NewsComes(watch));
        EXPECT_TRUE(watch.Refresh());
        EXPECT_TRUE(watch.Addresses().ipv4.empty());
        EXPECT_FALSE(watch.Addresses().Reaches());
        EXPECT_TRUE(std::all_of(watch.Addresses().ipv6.begin(), watch.Addresses().ipv6.end(),
                                [](const Address6& a) { return (a.high >> 54) == (0xFE80ull >> 6); }));

        // The adapter deleted and made again under its name: the new one's addresses.
        EXPECT_EQ(inA({"link", "del", pair.veth}), QString());
        EXPECT_TRUE(NewsComes(watch));
        watch.Refresh();
        EXPECT_TRUE(watch.Addresses().Empty());
        EXPECT_EQ(inA({"link", "add", pair.veth, "type", "veth", "peer", "name", pair.veth + "x"}), QString());
        EXPECT_EQ(inA({"address", "add", "10.209.251.1/24", "dev", pair.veth}), QString());
        EXPECT_TRUE(NewsComes(watch));
        EXPECT_TRUE(watch.Refresh());
        EXPECT_EQ(watch.Addresses().ipv4, std::vector<quint32>{capturetest::Ip(10, 209, 251, 1)});
        return true;
    });
    EXPECT_TRUE(done);
}

TEST(AdapterAddressWatch, AnAdapterThatDoesNotExistHasNoAddresses)
{
    AdapterAddressWatch watch(QStringLiteral("tarnivelo-none0"));
    watch.Refresh();
    EXPECT_TRUE(watch.Addresses().Empty());
    EXPECT_FALSE(watch.Addresses().Reaches());
    AdapterAddressWatch unnamed{QString()};
    unnamed.Refresh();
    EXPECT_TRUE(unnamed.Addresses().Empty());
}

} // namespace
} // namespace tarnivelo::sources
