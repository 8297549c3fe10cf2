#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <optional>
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

// Receives the text of the message box owed for one bad line of a range file.
using RangeErrorReport = std::function<void(const QString& message)>;

// "A.B.C.D": four decimal integers (blanks and a sign before each, nothing after), each giving its low eight
// bits; anything after a fourth "." is ignored. Empty when a part is missing or not an integer.
std::optional<quint32> ParseDottedAddress(QStringView text);

// Reads one range file (A/n, A - B or A per line, "#" starts a comment) into list, clearing it first. Each bad
// line is skipped after its message, which names the file without its folder, goes to report. False when the
// file cannot be opened or read to its end; what was read before a read error is kept.
bool LoadRanges(tranges& list, const QString& fileName, const RangeErrorReport& report);

// Orders the list by lower bound and merges ranges that overlap or touch.
void CompactRanges(tranges& list);

// Whether address lies in a range of a compacted list.
bool InRanges(quint32 address, const tranges& list);

// The message shown for a bad line of a range file.
QString RangeFileErrorText(const QString& fileName, int lineNumber);

} // namespace tarnivelo::sources
