#include "sources/AdapterAddressWatch.h"

#include "sources/NetlinkNews.h"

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
    // Links too: an adapter made again under the same name has another index.
    m_news.reset(OpenNetlinkNews(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR));
}

bool AdapterAddressWatch::Drain()
{
    const NewsDrain drained = DrainNetlinkNews(m_news.get());
    if (drained != NewsDrain::Failed) {
        return drained == NewsDrain::News;
    }
    // A socket that fails is made again; until then every call reads afresh.
    m_news.reset();
    Listen();
    return true;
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
