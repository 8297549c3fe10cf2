#pragma once

#include "sources/CaptureFeed.h"
#include "sources/InterfaceTable.h"
#include "sources/InternetRoute.h"
#include "sources/NetworkDirectory.h"
#include "sources/RouterFeed.h"

#include <map>

#include <net/if.h>
#include <net/if_arp.h>

namespace tarnivelo::sources::testing {

// An interface table the test writes. hasIPv4Address on the rows is the truth that MarkIPv4Addresses reveals;
// the reads hand the rows out without it, as the kernel's link answers do.
class FakeInterfaceTable : public InterfaceTable {
public:
    InterfaceRows rows;
    // When false, the reads give nullopt and MarkIPv4Addresses gives false, but the attempts are
    // still counted.
    bool readable = true;
    int linkReads = 0; // of the whole table
    int namedReads = 0;
    int indexReads = 0;
    int pppReads = 0;
    int addressReads = 0;

    std::optional<InterfaceRows> ReadLinks() override
    {
        ++linkReads;
        return withoutAddresses([](const InterfaceRow&) { return true; });
    }

    // An empty name matches no row. A name not found gives an empty list, which is a different
    // answer from nullopt, the failed read.
    std::optional<InterfaceRows> ReadLink(const QString& name) override
    {
        ++namedReads;
        return withoutAddresses([&name](const InterfaceRow& row) { return !name.isEmpty() && row.name == name; });
    }

    std::optional<InterfaceRows> ReadLinkAt(int index) override
    {
        ++indexReads;
        return withoutAddresses([index](const InterfaceRow& row) { return row.index == index; });
    }

    // Chosen by hardware type, so the name of the interface does not matter.
    std::optional<InterfaceRows> ReadPppLinks() override
    {
        ++pppReads;
        return withoutAddresses([](const InterfaceRow& row) { return row.type == ARPHRD_PPP; });
    }

    // Matches rows by index and changes them in place. A row whose index has left the table since
    // it was read ends up without an address; on failure the rows are left as they were.
    bool MarkIPv4Addresses(InterfaceRows& read) override
    {
        ++addressReads;
        if (!readable) {
            return false;
        }
        for (InterfaceRow& row : read) {
            row.hasIPv4Address = false;
            for (const InterfaceRow& truth : rows) {
                if (truth.index == row.index) {
                    row.hasIPv4Address = truth.hasIPv4Address;
                }
            }
        }
        return true;
    }

    // The pointer leads into `rows` itself, so a change through it shows in the next read. Look
    // the row up again after adding or removing rows.
    InterfaceRow* find(const QString& name)
    {
        for (InterfaceRow& row : rows) {
            if (row.name == name) {
                return &row;
            }
        }
        return nullptr;
    }

private:
    template <typename Wanted> std::optional<InterfaceRows> withoutAddresses(Wanted wanted) const
    {
        if (!readable) {
            return std::nullopt;
        }
        InterfaceRows copy;
        // Taken by value on purpose: the address flag is cleared on the copy, and the truth in
        // `rows` stays for MarkIPv4Addresses.
        for (InterfaceRow row : rows) {
            if (wanted(row)) {
                row.hasIPv4Address = false;
                copy.push_back(std::move(row));
            }
        }
        return copy;
    }
};

// The three fields are independent, so a test can leave counters in place while the capture is not
// connected.
class FakeCaptureFeed : public CaptureFeed {
public:
    bool connected = false;
    rules::TrafficCounters counters;
    QString description;

    bool CaptureConnected() const override { return connected; }
    rules::TrafficCounters ReadCounters() const override { return counters; }
    QString AdapterDescription() const override { return description; }
};

// The household router's last word, as the test sets it: each answer() is one more question answered.
class FakeRouterFeed : public RouterFeed {
public:
    Answer latest;

    void answer(std::optional<rules::RouterReport> report)
    {
        // Rises even when the report is empty or equal to the last one, so a reader can tell a new
        // answer from the old one seen again: two empty reports in a row still move it by two.
        ++latest.sequence;
        latest.report = report;
    }
    Answer Latest() const override { return latest; }
};

// The link carrying the Internet, as the test sets it.
class FakeInternetRoute : public InternetRoute {
public:
    std::optional<InternetLink> link;
    // Counts calls to Current(), including those that find no link.
    int asked = 0;

    std::optional<InternetLink> Current() override
    {
        ++asked;
        return link;
    }
};

// Networks by interface name, as a network manager would tell them.
class FakeNetworks : public NetworkDirectory {
public:
    bool present = true;
    std::map<QString, NetworkView> networks;

    bool Present() const override { return present; }
    std::optional<NetworkView> Network(const QString& interfaceName) const override
    {
        const auto it = networks.find(interfaceName);
        // With `present` false the stored networks are hidden, not lost, so a test can take the
        // manager away and bring it back.
        if (!present || it == networks.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};

inline constexpr quint32 Down = 0;
// Switched on but without a working link; IFF_RUNNING adds that the link is operational.
inline constexpr quint32 Up = IFF_UP;
inline constexpr quint32 UpRunning = IFF_UP | IFF_RUNNING;

// Fills the row by position, so it depends on the field order of InterfaceRow. An Ethernet row has
// an address from the start; pppRow lets the test choose, for a link that is there before its
// address.
inline InterfaceRow etherRow(int index, const QString& name, quint32 flags, quint64 rx = 0, quint64 tx = 0)
{
    return {index, name, ARPHRD_ETHER, flags, true, rx, tx};
}

inline InterfaceRow pppRow(int index, const QString& name, quint32 flags, bool addressed, quint64 rx = 0,
                           quint64 tx = 0)
{
    return {index, name, ARPHRD_PPP, flags, addressed, rx, tx};
}

} // namespace tarnivelo::sources::testing
