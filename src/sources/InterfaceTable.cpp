/*
 * Answers the narrower questions by reading the whole table through ReadLinks and dropping the
 * rows that do not match, so a table that implements only the pure virtual methods can answer them
 * too. A failed read stays nothing, distinct from an empty list.
 */
#include "sources/InterfaceTable.h"

#include <net/if_arp.h>

#include <algorithm>

namespace tarnivelo::sources {

std::optional<InterfaceRows> InterfaceTable::ReadLink(const QString& name)
{
    std::optional<InterfaceRows> rows = ReadLinks();
    if (rows) {
        // An empty name matches no row, not even one whose own name is empty.
        std::erase_if(*rows, [&name](const InterfaceRow& row) { return name.isEmpty() || row.name != name; });
        if (rows->size() > 1) {
            rows->resize(1);
        }
    }
    return rows;
}

std::optional<InterfaceRows> InterfaceTable::ReadLinkAt(int index)
{
    std::optional<InterfaceRows> rows = ReadLinks();
    if (rows) {
        std::erase_if(*rows, [index](const InterfaceRow& row) { return row.index != index; });
    }
    return rows;
}

std::optional<InterfaceRows> InterfaceTable::ReadPppLinks()
{
    std::optional<InterfaceRows> rows = ReadLinks();
    if (rows) {
        std::erase_if(*rows, [](const InterfaceRow& row) { return row.type != ARPHRD_PPP; });
    }
    return rows;
}

} // namespace tarnivelo::sources
