#pragma once

#include "sources/Address6.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tarnivelo::sources {

// An IPv4 address is a 32-bit unsigned integer in host order, first octet most significant; both bounds of a
// range are inclusive.
struct trange {
    quint32 lower = 0;
    quint32 upper = 0;
    bool operator==(const trange&) const = default;
};

// After CompactRanges the list is ordered by lower bound and its ranges neither overlap nor touch.
using tranges = std::vector<trange>;

// The same for IPv6, both bounds inclusive.
struct trange6 {
    Address6 lower;
    Address6 upper;
    bool operator==(const trange6&) const = default;
};
using tranges6 = std::vector<trange6>;

// One line of a range file without its comment, of either family.
using RangeEntry = std::variant<trange, trange6>;

// Receives the text of the message box owed for one bad line of a range file.
using RangeErrorReport = std::function<void(const QString& message)>;

// "A.B.C.D": four decimal integers (blanks and a sign before each, nothing after), each giving its low eight
// bits; anything after a fourth "." is ignored. Empty when a part is missing or not an integer.
std::optional<quint32> ParseDottedAddress(QStringView text);

// An entry with blanks trimmed: "A/n", "A - B" or "A", of IPv4 addresses as ParseDottedAddress reads them or of
// IPv6 addresses in any of their text forms (an entry with a ":" is IPv6). Empty when it is neither, when a range
// mixes the families or ends before it starts, or when a prefix length is out of bounds.
std::optional<RangeEntry> ParseRangeEntry(QStringView entry);

// Reads one range file (an entry per line, "#" starts a comment) into the lists of each family, clearing them
// first. Each bad line is skipped after its message, which names the file without its folder, goes to report.
// False when the file cannot be opened or read to its end; what was read before a read error is kept.
bool LoadRanges(tranges& list, tranges6& list6, const QString& fileName, const RangeErrorReport& report);

// Orders the list by lower bound and merges ranges that overlap or touch.
void CompactRanges(tranges& list);
void CompactRanges(tranges6& list);

// Whether address lies in a range of a compacted list.
bool InRanges(quint32 address, const tranges& list);
bool InRanges(const Address6& address, const tranges6& list);

// The message shown for a bad line of a range file.
QString RangeFileErrorText(const QString& fileName, int lineNumber);

} // namespace tarnivelo::sources
