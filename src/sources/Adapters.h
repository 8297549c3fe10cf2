#pragma once

#include "sources/InterfaceRow.h"
#include "sources/InterfaceTable.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarnivelo::sources {

// An interface's byte counters as the kernel keeps them: 64 bits, so they do not wrap in practice.
struct AdapterOctets {
    quint64 received = 0;
    quint64 sent = 0;
    bool operator==(const AdapterOctets&) const = default;
};

// Lookups by description (the interface name). Matching is exact and case-sensitive; an empty description
// never matches. The forms without a table read the kernel's table afresh on each call; when it cannot be
// read, nothing is present, the counters are 0 and the list stays empty.
const InterfaceRow* FindAdapter(const InterfaceRows& rows, const QString& description);

bool AdapterPresent(const InterfaceRows& rows, const QString& description);
bool AdapterPresent(InterfaceTable& table, const QString& description);
bool AdapterPresent(const QString& description);

AdapterOctets ReadAdapterOctets(const InterfaceRows& rows, const QString& description);
AdapterOctets ReadAdapterOctets(InterfaceTable& table, const QString& description);
AdapterOctets ReadAdapterOctets(const QString& description);

// Clears the list, then adds every interface's description in index order.
void ListAdapterDescriptions(InterfaceTable& table, QStringList& list);
void ListAdapterDescriptions(QStringList& list);

} // namespace tarnivelo::sources
