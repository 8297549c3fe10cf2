#include "sources/KernelInterfaceTable.h"

#include <algorithm>
#include <atomic>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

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

bool KernelInterfaceTable::Socket::Open()
{
    if (m_fd) {
        return true;
    }
    m_fd.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!m_fd) {
        return false;
    }
    // The monitor tick must never hang on the kernel.
    timeval timeout{1, 0};
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return true;
}

bool KernelInterfaceTable::Socket::Send(QByteArrayView request)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(m_fd.get(), request.data(), size_t(request.size()), 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof(kernel)) == request.size();
}

std::optional<QByteArray> KernelInterfaceTable::Socket::Receive()
{
    for (;;) {
        // Peek first so that no datagram is ever cut to fit a buffer.
        const ssize_t length = ::recv(m_fd.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (length <= 0) {
            return std::nullopt;
        }
        m_buffer.resize(length);
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof(sender);
        const ssize_t got = ::recvfrom(m_fd.get(), m_buffer.data(), size_t(length), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (got != length) {
            return std::nullopt;
        }
        if (sender.nl_pid == 0) {
            return m_buffer;
        }
        // Not from the kernel: never an answer.
    }
}

KernelInterfaceTable::KernelInterfaceTable()
{
    // Tables of several threads or processes share nothing, but distinct starting points make a stray answer
    // easier to tell apart.
    static std::atomic<quint32> tables{0};
    m_sequence = (quint32(::getpid()) << 16) ^ (tables++ << 8);
}

bool KernelInterfaceTable::Run(const std::function<QByteArray(quint32)>& makeRequest,
                               const std::function<DumpStatus(QByteArrayView)>& parse,
                               const std::function<void()>& restart)
{
    if (!m_socket.Open()) {
        return false;
    }
    if (RunNetlinkRequest(m_socket, m_sequence, makeRequest, parse, restart)) {
        return true;
    }
    // A socket in an unknown state (a time-out in the middle of an answer, a full buffer) is not kept.
    m_socket.Close();
    return false;
}

std::optional<InterfaceRows> KernelInterfaceTable::ReadLinks()
{
    InterfaceRows rows;
    if (!Run([](quint32 sequence) { return NetlinkDumpRequest(RTM_GETLINK, sequence, AF_UNSPEC); },
             [&rows](QByteArrayView bytes) { return ParseLinkDump(bytes, rows); }, [&rows] { rows.clear(); })) {
        return std::nullopt;
    }
    sortByIndex(rows);
    return rows;
}

bool KernelInterfaceTable::MarkIPv4Addresses(InterfaceRows& rows)
{
    std::vector<int> indexes;
    if (!Run([](quint32 sequence) { return NetlinkDumpRequest(RTM_GETADDR, sequence, AF_INET); },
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
    if (!Run([&name](quint32 sequence) { return NetlinkLinkRequest(sequence, name); },
             [&rows](QByteArrayView bytes) { return ParseLinkReply(bytes, rows); }, [&rows] { rows.clear(); })) {
        return std::nullopt;
    }
    // The kernel finds an interface by any of its alternative names too; the description is the name alone.
    std::erase_if(rows, [&name](const InterfaceRow& row) { return row.name != name; });
    return rows;
}

std::optional<InterfaceRows> KernelInterfaceTable::ReadPppLinks()
{
    InterfaceRows rows;
    if (m_pppKindUnknown && !pppDriverMayBeLoaded()) {
        return rows;
    }
    bool filtered = false;
    if (!Run([](quint32 sequence) { return NetlinkLinkKindDumpRequest(sequence, "ppp"); },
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
