#include "sources/KernelInterfaceTable.h"

#include <algorithm>

#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <sys/stat.h>

namespace tarnivelo::sources {

namespace {

void sortByIndex(InterfaceRows& rows)
{
    // Recent kernels answer in index order already; older ones walk a hash of the indexes.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const InterfaceRow& a, const InterfaceRow& b) { return a.index < b.index; });
}

bool pathExists(const char* path)
{
    struct stat status {};
    return ::stat(path, &status) == 0;
}

// PPP links exist only while the kernel's PPP driver is loaded. When it is a module that is not loaded, the
// kernel does not know the kind asked for and would answer every filtered request with the whole table; the
// module's entry in sysfs tells cheaply when asking is worth it again.
bool pppDriverMayBeLoaded()
{
    if (pathExists("/sys/module/ppp_generic")) {
        return true;
    }
    // Whether sysfs lists modules at all does not change while the program runs; asked once, not every second.
    static const bool modulesListed = pathExists("/sys/module");
    return !modulesListed;
}

} // namespace

std::optional<InterfaceRows> KernelInterfaceTable::ReadLinks()
{
    InterfaceRows rows;
    if (!m_socket.Run([](quint32 sequence) { return NetlinkDumpRequest(RTM_GETLINK, sequence, AF_UNSPEC); },
                      [&rows](QByteArrayView bytes) { return ParseLinkDump(bytes, rows); },
                      [&rows] { rows.clear(); })) {
        return std::nullopt;
    }
    sortByIndex(rows);
    return rows;
}

bool KernelInterfaceTable::MarkIPv4Addresses(InterfaceRows& rows)
{
    std::vector<int> indexes;
    if (!m_socket.Run([](quint32 sequence) { return NetlinkDumpRequest(RTM_GETADDR, sequence, AF_INET); },
                      [&indexes](QByteArrayView bytes) { return ParseAddressDump(bytes, indexes); },
                      [&indexes] { indexes.clear(); })) {
        return false;
    }
    for (InterfaceRow& row : rows) {
        row.hasIPv4Address = std::find(indexes.begin(), indexes.end(), row.index) != indexes.end();
    }
    return true;
}

std::optional<InterfaceRows> KernelInterfaceTable::ReadLink(const QString& name)
{
    InterfaceRows rows;
    if (NetlinkLinkRequest(0, name).isEmpty()) {
        return rows; // no interface can have that name
    }
    if (!m_socket.Run([&name](quint32 sequence) { return NetlinkLinkRequest(sequence, name); },
                      [&rows](QByteArrayView bytes) { return ParseLinkReply(bytes, rows); },
                      [&rows] { rows.clear(); })) {
        return std::nullopt;
    }
    // The kernel finds an interface by any of its alternative names too; the description is the name alone.
    std::erase_if(rows, [&name](const InterfaceRow& row) { return row.name != name; });
    return rows;
}

std::optional<InterfaceRows> KernelInterfaceTable::ReadLinkAt(int index)
{
    InterfaceRows rows;
    if (index <= 0) {
        return rows;
    }
    if (!m_socket.Run([index](quint32 sequence) { return NetlinkLinkRequest(sequence, index); },
                      [&rows](QByteArrayView bytes) { return ParseLinkReply(bytes, rows); },
                      [&rows] { rows.clear(); })) {
        return std::nullopt;
    }
    return rows;
}

std::optional<InterfaceRows> KernelInterfaceTable::ReadPppLinks()
{
    InterfaceRows rows;
    if (m_pppKindUnknown && !pppDriverMayBeLoaded()) {
        return rows;
    }
    bool filtered = false;
    if (!m_socket.Run([](quint32 sequence) { return NetlinkLinkKindDumpRequest(sequence, "ppp"); },
                      [&](QByteArrayView bytes) { return ParseLinkDump(bytes, rows, &filtered); },
                      [&] {
                          rows.clear();
                          filtered = false;
                      })) {
        return std::nullopt;
    }
    // An unfiltered answer holds at least the loopback interface.
    m_pppKindUnknown = !rows.empty() && !filtered;
    std::erase_if(rows, [](const InterfaceRow& row) { return row.type != ARPHRD_PPP; });
    sortByIndex(rows);
    return rows;
}

} // namespace tarnivelo::sources
