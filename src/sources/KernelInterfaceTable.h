#pragma once

#include "sources/InterfaceTable.h"
#include "sources/NetlinkDump.h"
#include "sources/NetlinkSocket.h"

namespace tarnivelo::sources {

// The kernel's interface table of the calling thread's network namespace, read over route netlink. One socket
// serves every question for the life of the object (made again after a failure): a whole RTM_GETLINK dump for
// the list, one RTM_GETLINK by name or index for the watched interface, a dump filtered to PPP links for the dial-up
// question, one RTM_GETADDR dump when addresses are asked for. An answer given up is never mixed into the next
// one: each request has its own sequence number.
class KernelInterfaceTable : public InterfaceTable {
public:
    std::optional<InterfaceRows> ReadLinks() override;
    bool MarkIPv4Addresses(InterfaceRows& rows) override;
    std::optional<InterfaceRows> ReadLink(const QString& name) override;
    std::optional<InterfaceRows> ReadLinkAt(int index) override;
    std::optional<InterfaceRows> ReadPppLinks() override;

private:
    NetlinkSocket m_socket;
    // Whether the kernel ignored the PPP filter the last time: it does not know PPP links at all then.
    bool m_pppKindUnknown = false;
};

} // namespace tarnivelo::sources
