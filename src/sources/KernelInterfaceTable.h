#pragma once

#include "sources/InterfaceTable.h"

namespace tarnivelo::sources {

// The kernel's interface table of the calling thread's network namespace, read over route netlink: one
// RTM_GETLINK dump for the interfaces and their counters, one RTM_GETADDR dump when addresses are asked for.
// Each call opens its own socket, so an abandoned answer can never mix into the next one.
class KernelInterfaceTable : public InterfaceTable {
public:
    std::optional<InterfaceRows> ReadLinks() override;
    bool MarkIPv4Addresses(InterfaceRows& rows) override;
};

} // namespace tarnivelo::sources
