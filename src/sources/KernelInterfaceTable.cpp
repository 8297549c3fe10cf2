#include "sources/KernelInterfaceTable.h"

#include "sources/NetlinkDump.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnivelo::sources {

namespace {

// A dump of a few hundred interfaces fits in a handful of datagrams; this only bounds a misbehaving answer.
constexpr int MaxDatagrams = 4096;

class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (m_fd >= 0) {
            // The monitor tick must never hang on the kernel.
            timeval timeout{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        }
    }
    ~NetlinkSocket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends the dump request and feeds each datagram of the answer to `parse` until it reports the end.
    bool dump(quint16 messageType, quint8 family, const std::function<DumpStatus(QByteArrayView)>& parse)
    {
        if (m_fd < 0) {
            return false;
        }
        static std::atomic<quint32> sequence{1};
        const QByteArray request = NetlinkDumpRequest(messageType, sequence++, family);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof(kernel)) != request.size()) {
            return false;
        }
        QByteArray datagram;
        for (int i = 0; i < MaxDatagrams; ++i) {
            // Peek first so that no datagram is ever cut to fit a buffer.
            const ssize_t length = ::recv(m_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
            if (length <= 0) {
                return false;
            }
            datagram.resize(length);
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof(sender);
            const ssize_t got = ::recvfrom(m_fd, datagram.data(), size_t(length), 0,
                                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (got != length) {
                return false;
            }
            if (sender.nl_pid != 0) {
                continue; // not from the kernel
            }
            switch (parse(datagram)) {
            case DumpStatus::Done: return true;
            case DumpStatus::Failed: return false;
            case DumpStatus::More: break;
            }
        }
        return false;
    }

private:
    int m_fd;
};

} // namespace

std::optional<InterfaceRows> KernelInterfaceTable::ReadLinks()
{
    InterfaceRows rows;
    NetlinkSocket socket;
    if (!socket.dump(RTM_GETLINK, AF_UNSPEC, [&rows](QByteArrayView bytes) { return ParseLinkDump(bytes, rows); })) {
        return std::nullopt;
    }
    // Recent kernels answer in index order already; older ones walk a hash of the indexes.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const InterfaceRow& a, const InterfaceRow& b) { return a.index < b.index; });
    return rows;
}

bool KernelInterfaceTable::MarkIPv4Addresses(InterfaceRows& rows)
{
    std::vector<int> indexes;
    NetlinkSocket socket;
    if (!socket.dump(RTM_GETADDR, AF_INET,
                     [&indexes](QByteArrayView bytes) { return ParseAddressDump(bytes, indexes); })) {
        return false;
    }
    for (InterfaceRow& row : rows) {
        row.hasIPv4Address = std::find(indexes.begin(), indexes.end(), row.index) != indexes.end();
    }
    return true;
}

} // namespace tarnivelo::sources
