#pragma once

#include "sources/InterfaceRow.h"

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
};

} // namespace tarnivelo::sources
