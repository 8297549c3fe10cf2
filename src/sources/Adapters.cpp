/*
 * Answers whether an interface is present, what its byte counters are and which interfaces exist.
 * The forms without a table make a KernelInterfaceTable for that one call, the forms with a table
 * read rows from it, and the forms with rows search them through FindAdapter. Nothing is kept
 * between calls.
 */
#include "sources/Adapters.h"

#include "sources/KernelInterfaceTable.h"

namespace tarnivelo::sources {

// The result points into rows, so it is valid only while the caller keeps them unchanged.
const InterfaceRow* FindAdapter(const InterfaceRows& rows, const QString& description)
{
    if (description.isEmpty()) {
        return nullptr;
    }
    for (const InterfaceRow& row : rows) {
        if (row.name == description) {
            return &row;
        }
    }
    return nullptr;
}

bool AdapterPresent(const InterfaceRows& rows, const QString& description)
{
    return FindAdapter(rows, description) != nullptr;
}

bool AdapterPresent(InterfaceTable& table, const QString& description)
{
    if (description.isEmpty()) {
        return false;
    }
    const auto rows = table.ReadLink(description);
    return rows && AdapterPresent(*rows, description);
}

bool AdapterPresent(const QString& description)
{
    KernelInterfaceTable table;
    return AdapterPresent(table, description);
}

AdapterOctets ReadAdapterOctets(const InterfaceRows& rows, const QString& description)
{
    const InterfaceRow* row = FindAdapter(rows, description);
    // An absent adapter gives the same zeros as one without traffic; AdapterPresent tells them
    // apart.
    return row ? AdapterOctets{row->rxBytes, row->txBytes} : AdapterOctets{};
}

AdapterOctets ReadAdapterOctets(InterfaceTable& table, const QString& description)
{
    if (description.isEmpty()) {
        return {};
    }
    const auto rows = table.ReadLink(description);
    return rows ? ReadAdapterOctets(*rows, description) : AdapterOctets{};
}

AdapterOctets ReadAdapterOctets(const QString& description)
{
    KernelInterfaceTable table;
    return ReadAdapterOctets(table, description);
}

void ListAdapterDescriptions(InterfaceTable& table, QStringList& list)
{
    list.clear();
    if (const auto rows = table.ReadLinks()) {
        for (const InterfaceRow& row : *rows) {
            list.append(row.name);
        }
    }
}

void ListAdapterDescriptions(QStringList& list)
{
    KernelInterfaceTable table;
    ListAdapterDescriptions(table, list);
}

} // namespace tarnivelo::sources
