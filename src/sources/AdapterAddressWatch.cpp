#include "sources/AdapterAddressWatch.h"

#include <cerrno>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace tarnivelo::sources {

AdapterAddressWatch::AdapterAddressWatch(const QString& adapter) : m_name(adapter.toUtf8())
{
    Listen();
}

void AdapterAddressWatch::Listen()
{
    m_news.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!m_news) {
        return;
    }
    // Links too: an adapter made again under the same name has another index.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(m_news.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        m_news.reset();
    }
}

bool AdapterAddressWatch::Drain()
{
    bool news = false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(m_news.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0) {
            news = true;
        } else if (got == 0) {
            return news;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == ENOBUFS) {
            // More news than the socket could hold: some were lost, so something may have changed.
            news = true;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return news;
        } else {
            // A socket that fails is made again; until then every call reads afresh.
            m_news.reset();
            Listen();
            return true;
        }
    }
}

bool AdapterAddressWatch::Refresh()
{
    // The news is taken before the read, so that a change made during the read is news for the next call.
    if (!m_news) {
        Listen();
        m_stale = true;
    } else if (Drain()) {
        m_stale = true;
    }
    if (!m_stale) {
        return false;
    }
    const AdapterAddresses before = m_addresses;
    m_stale = !Read();
    return m_addresses != before;
}

bool AdapterAddressWatch::Read()
{
    const int index = m_name.isEmpty() ? 0 : int(::if_nametoindex(m_name.constData()));
    if (index == 0) {
        m_addresses = {};
        return true;
    }
    AdapterAddresses read;
    const bool ok = m_socket.Run(
        [](quint32 sequence) { return NetlinkDumpRequest(RTM_GETADDR, sequence, AF_UNSPEC); },
        [&](QByteArrayView datagram) { return ParseInterfaceAddresses(datagram, index, read); }, [&] { read = {}; });
    if (ok) {
        m_addresses = std::move(read);
    }
    return ok;
}

} // namespace tarnivelo::sources
