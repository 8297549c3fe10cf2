/*
 * Checks how the capture library gets loaded into one program-wide table, and how adapters are
 * listed through it and looked up by name. Loading comes first: without a table the listing comes
 * out empty. Tests that touch the table share a fixture that unloads it, and those that need
 * libpcap skip where it is not installed. The name filter and the description lookup are tested on
 * fixed data and need no library.
 */
#include "sources/CaptureAdapters.h"

#include "CaptureFrames.h"
#include "sources/Pcap.h"
#include "sources/SharedAdapterList.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnivelo::sources {
namespace {

// The program-wide library table is left unloaded by every test.
class CaptureLibraryTest : public ::testing::Test {
protected:
    // Runs also after a skip or a failed ASSERT, so a table loaded by one test can't reach the
    // next, which may start by expecting none.
    void TearDown() override { UnloadCaptureLibrary(); }
};

TEST_F(CaptureLibraryTest, LoadsWhenEveryEntryPointIsThere)
{
    if (!Pcap::Load(Pcap::DefaultLibraryNames())) {
        GTEST_SKIP() << "libpcap is not installed";
    }
    // The Pcap::Load above handed its table to the caller and left the program-wide one unset.
    EXPECT_EQ(CaptureLibrary(), nullptr);
    ASSERT_TRUE(LoadCaptureLibrary());
    const auto table = CaptureLibrary();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(LoadCaptureLibrary()); // already loaded
    // A second load keeps the same table instead of putting a new one in its place.
    EXPECT_EQ(CaptureLibrary(), table);
    UnloadCaptureLibrary();
    EXPECT_EQ(CaptureLibrary(), nullptr);
    // A holder keeps its table usable after the program let go of it.
    tadapters list;
    ListAdapters(list, *table);
    EXPECT_FALSE(list.empty());
}

TEST_F(CaptureLibraryTest, MissingOrIncompleteLibraryListsNothing)
{
    const QStringList noCapture{QStringLiteral("libc.so.6")}; // loads, but has none of the entry points
    EXPECT_EQ(Pcap::Load(noCapture), nullptr);
    EXPECT_EQ(Pcap::Load({QStringLiteral("libtarnivelo-none.so.0")}), nullptr);
    EXPECT_FALSE(LoadCaptureLibrary(noCapture));
    EXPECT_EQ(CaptureLibrary(), nullptr);
    EXPECT_FALSE(LoadCaptureLibrary(noCapture)); // the next call tries again

    // Filled beforehand, so that an empty result shows the old entry was removed even though there
    // is no library to list from.
    tadapters list{{QStringLiteral("eth0"), QStringLiteral("eth0")}};
    ListAdapters(list);
    EXPECT_TRUE(list.empty());

    // The next name is tried after an incomplete library.
    if (Pcap::Load(Pcap::DefaultLibraryNames())) {
        // libc.so.6 comes first and does open, so a search that stopped at the first library to
        // open would return null here.
        QStringList names = noCapture;
        names << Pcap::DefaultLibraryNames();
        EXPECT_NE(Pcap::Load(names), nullptr);
    }
}

TEST(CaptureAdapters, PseudoDevicesAreNoAdapters)
{
    for (const char* name : {"any", "nflog", "nfqueue", "dbus-system", "dbus-session", "usbmon0", "usbmon1",
                             "bluetooth0", "bluetooth-monitor"}) {
        EXPECT_TRUE(IsPseudoDevice(QString::fromLatin1(name))) << name;
    }
    // Near misses: anyconnect0 only begins with a pseudo-device's name, and Any differs from one
    // in case.
    for (const char* name : {"eth0", "lo", "wlp2s0", "ppp0", "wg0", "tun0", "anyconnect0", "Any", "enp0s31f6"}) {
        EXPECT_FALSE(IsPseudoDevice(QString::fromLatin1(name))) << name;
    }
}

TEST_F(CaptureLibraryTest, ListsTheSystemsAdaptersWithoutPseudoDevices)
{
    if (!LoadCaptureLibrary()) {
        GTEST_SKIP() << "libpcap is not installed";
    }
    tadapters list{{QStringLiteral("stale"), QStringLiteral("stale")}};
    ListAdapters(list);
    ASSERT_FALSE(list.empty());
    const auto named = [&](const char* name) {
        return std::find_if(list.begin(), list.end(), [&](const tadapter& a) { return a.name == QLatin1String(name); });
    };
    EXPECT_EQ(named("stale"), list.end());
    EXPECT_EQ(named("any"), list.end());
    EXPECT_EQ(named("nflog"), list.end());
    // Linux gives the loopback device no description: it is listed under its name.
    const auto loopback = named("lo");
    ASSERT_NE(loopback, list.end());
    EXPECT_EQ(loopback->description, QStringLiteral("lo"));
    for (const tadapter& adapter : list) {
        EXPECT_FALSE(IsPseudoDevice(adapter.name)) << adapter.name.toStdString();
        EXPECT_FALSE(adapter.description.isEmpty());
        EXPECT_EQ(adapter.name, adapter.name.trimmed());
    }

    SharedAdapterList shared;
    shared.Rebuild();
    // Compares two listings made one after the other, so the system's adapters and their order
    // must stay the same in between.
    EXPECT_EQ(shared.Snapshot(), list);
    EXPECT_EQ(shared.Description(QStringLiteral("lo")), QStringLiteral("lo"));
    shared.Clear();
    EXPECT_TRUE(shared.Snapshot().empty());
}

TEST(CaptureAdapters, DescriptionOfTheFirstEntryWithExactlyThatName)
{
    const tadapters list{{QStringLiteral("eth0"), QStringLiteral("Intel Ethernet")},
                         {QStringLiteral("wlan0"), QStringLiteral("wlan0")},
                         {QStringLiteral("eth0"), QStringLiteral("second eth0")}};
    // Two entries are named eth0 and the earlier one wins. Case and length must match too: ETH0
    // and eth find nothing and give an empty string.
    EXPECT_EQ(AdapterDescription(QStringLiteral("eth0"), list), QStringLiteral("Intel Ethernet"));
    EXPECT_EQ(AdapterDescription(QStringLiteral("wlan0"), list), QStringLiteral("wlan0"));
    EXPECT_EQ(AdapterDescription(QStringLiteral("ETH0"), list), QString());
    EXPECT_EQ(AdapterDescription(QStringLiteral("eth"), list), QString());
    EXPECT_EQ(AdapterDescription(QString(), list), QString());
    EXPECT_EQ(AdapterDescription(QStringLiteral("eth0"), {}), QString());
}

} // namespace
} // namespace tarnivelo::sources
