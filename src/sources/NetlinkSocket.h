#pragma once

#include "sources/NetlinkDump.h"
#include "store/UniqueFd.h"

#include <QByteArray>

#include <linux/netlink.h>

namespace tarnivelo::sources {

// A netlink socket of the calling thread's network namespace, for requests to the kernel: route netlink unless
// another protocol is given (NETLINK_SOCK_DIAG). Opened on first use; answers wait at most a second, so that the
// monitor tick never hangs on the kernel.
class NetlinkSocket : public NetlinkTransport {
public:
    explicit NetlinkSocket(int protocol = NETLINK_ROUTE) : m_protocol(protocol) {}
    bool Send(QByteArrayView request) override;
    std::optional<QByteArray> Receive() override;
    bool Open();
    void Close() { m_fd.reset(); }

    // Sends the request and reads its answer as RunNetlinkRequest does, with sequence numbers of this socket's
    // own. A socket left in an unknown state (a time-out in the middle of an answer, a full buffer) is closed,
    // and opened again by the next request.
    bool Run(const std::function<QByteArray(quint32)>& makeRequest,
             const std::function<DumpStatus(QByteArrayView)>& parse, const std::function<void()>& restart);

private:
    int m_protocol;
    store::UniqueFd m_fd;
    QByteArray m_buffer;
    quint32 m_sequence = FirstSequence();

    static quint32 FirstSequence();
};

} // namespace tarnivelo::sources
