#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/NetlinkSocket.h"
#include "store/UniqueFd.h"

#include <QByteArray>
#include <QString>

namespace tarnivelo::sources {

// The addresses of one adapter, followed as they change: a lease renewed to another address, a new temporary
// IPv6 address, an address added by hand. The kernel announces each change of addresses and links on a netlink
// socket; the adapter's addresses are read again only after such news. For the thread that owns it.
class AdapterAddressWatch {
public:
    explicit AdapterAddressWatch(const QString& adapter);

    // Readable when the kernel has news; -1 when no socket for news could be made, and each Refresh then reads the
    // addresses again.
    int NewsFd() const { return m_news.get(); }
    // Reads the adapter's addresses again when news came since the last call, or the last read failed. True when
    // they changed.
    bool Refresh();
    const AdapterAddresses& Addresses() const { return m_addresses; }

private:
    void Listen();
    // Empties the news socket; true when anything was in it, or news may have been lost.
    bool Drain();
    bool Read();

    const QByteArray m_name;
    store::UniqueFd m_news;
    NetlinkSocket m_socket;
    bool m_stale = true;
    AdapterAddresses m_addresses;
};

} // namespace tarnivelo::sources
