#pragma once

#include "sources/InterfaceRow.h"

#include <QString>

#include <optional>

namespace tarnivelo::sources {

// Where the interface table comes from: the kernel in the program, a fixed table in tests.
class InterfaceTable {
public:
    virtual ~InterfaceTable() = default;
    // Every interface, in index order, without address knowledge (hasIPv4Address false); nothing when the
    // table cannot be read at all.
    virtual std::optional<InterfaceRows> ReadLinks() = 0;
    // Sets hasIPv4Address on the rows. A separate step because only the dial-up question needs it and it
    // costs a second round trip to the kernel. False when the addresses could not be read.
    virtual bool MarkIPv4Addresses(InterfaceRows& rows) = 0;

    // The monitor asks every second, so these two ask the kernel for no more than they need. Both give rows as
    // ReadLinks would, and nothing when the table cannot be read.
    // The interface whose description is exactly name: one row, or none when there is no such interface.
    virtual std::optional<InterfaceRows> ReadLink(const QString& name);
    // The interface of that kernel index: one row, or none when it is gone.
    virtual std::optional<InterfaceRows> ReadLinkAt(int index);
    // The PPP interfaces (link type ARPHRD_PPP), in index order.
    virtual std::optional<InterfaceRows> ReadPppLinks();
};

} // namespace tarnivelo::sources
