/*
 * Reads lists of IPv4 and IPv6 ranges from a text file and answers whether an address lies in one.
 * LoadRanges cuts each line to its entry and passes it to ParseRangeEntry, which accepts a single
 * address, an address with a prefix length, or two addresses joined by a dash. The loaded lists
 * keep the order of the file, overlaps included. CompactRanges must therefore run on a list before
 * InRanges searches it, as the search relies on sorted, separate ranges.
 */
#include "sources/AddressRanges.h"

#include "rules/Cp1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <limits>

#include <arpa/inet.h>

namespace tarnivelo::sources {

namespace {

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

// The result is a view into the same text, empty when it holds nothing but blanks.
QStringView TrimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlankOrControl(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// A 32-bit signed decimal integer: blanks and one sign may come first, nothing may follow the digits.
std::optional<qint32> ParseInteger(QStringView text)
{
    // Only spaces are skipped here; a tab or another control character makes the number invalid.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a sign alone are not numbers.
    if (i == text.size()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        // Tested after each digit, so value cannot overflow however long the text is. The limit is
        // 2147483648 itself, one more than the largest result, because -2147483648 must still
        // pass.
        if (value > qint64(1) << 31) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Refuses 2147483648 without a minus sign, which the loop let through.
    if (value > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return static_cast<qint32>(value);
}

std::optional<Address6> ParseAddress6(QStringView text)
{
    const QByteArray bytes = TrimBlanks(text).toLatin1();
    std::uint8_t raw[16];
    // inet_pton stops at a zero byte, so without the test for one it would accept an address
    // followed by other text.
    if (bytes.isEmpty() || bytes.contains('\0') || inet_pton(AF_INET6, bytes.constData(), raw) != 1) {
        return std::nullopt;
    }
    return Address6::FromBytes(raw);
}

std::optional<trange6> ParseEntry6(QStringView entry)
{
    if (const qsizetype slash = entry.indexOf(u'/'); slash >= 0) {
        const auto address = ParseAddress6(entry.first(slash));
        const auto length = ParseInteger(TrimBlanks(entry.sliced(slash + 1)));
        if (!address || !length || *length < 0 || *length > 128) {
            return std::nullopt;
        }
        // The address need not be the first of its block: 2001:db8::5/32 starts at 2001:db8::.
        return trange6{address->First(*length), address->Last(*length)};
    }
    if (const qsizetype dash = entry.indexOf(u'-'); dash >= 0) {
        const auto lower = ParseAddress6(entry.first(dash));
        const auto upper = ParseAddress6(entry.sliced(dash + 1));
        // Bounds in descending order are refused, not swapped.
        if (!lower || !upper || *upper < *lower) {
            return std::nullopt;
        }
        return trange6{*lower, *upper};
    }
    const auto address = ParseAddress6(entry);
    if (!address) {
        return std::nullopt;
    }
    return trange6{*address, *address};
}

std::optional<trange> ParseEntry(QStringView entry)
{
    if (const qsizetype slash = entry.indexOf(u'/'); slash >= 0) {
        const auto address = ParseDottedAddress(entry.first(slash));
        const auto length = ParseInteger(entry.sliced(slash + 1));
        if (!address || !length || *length < 0 || *length > 32) {
            return std::nullopt;
        }
        const quint32 hostBits = *length == 0 ? 0xFFFFFFFFu : (quint32(1) << (32 - *length)) - 1;
        return trange{*address & ~hostBits, *address | hostBits};
    }
    if (const qsizetype dash = entry.indexOf(u'-'); dash >= 0) {
        // Trimmed first, as ParseDottedAddress accepts no blank after a number.
        const auto lower = ParseDottedAddress(TrimBlanks(entry.first(dash)));
        const auto upper = ParseDottedAddress(TrimBlanks(entry.sliced(dash + 1)));
        if (!lower || !upper || *upper < *lower) {
            return std::nullopt;
        }
        return trange{*lower, *upper};
    }
    const auto address = ParseDottedAddress(entry);
    if (!address) {
        return std::nullopt;
    }
    return trange{*address, *address};
}

} // namespace

std::optional<RangeEntry> ParseRangeEntry(QStringView entry)
{
    // A colon occurs in every written IPv6 address and in no dotted one, so it decides the parser;
    // a failure there is not tried again as the other kind.
    if (entry.contains(u':')) {
        if (const auto range = ParseEntry6(entry)) {
            return *range;
        }
        return std::nullopt;
    }
    if (const auto range = ParseEntry(entry)) {
        return *range;
    }
    return std::nullopt;
}

std::optional<quint32> ParseDottedAddress(QStringView text)
{
    quint32 result = 0;
    qsizetype start = 0;
    for (int part = 0; part < 4; ++part) {
        // True when the text ran out before the fourth part: after the 3 of 1.2.3, start is one
        // past the end.
        if (start > text.size()) {
            return std::nullopt;
        }
        qsizetype end = text.indexOf(u'.', start);
        if (end < 0) {
            end = text.size();
        }
        const auto value = ParseInteger(text.sliced(start, end - start));
        if (!value) {
            return std::nullopt;
        }
        result = (result << 8) | (static_cast<quint32>(*value) & 0xFFu);
        start = end + 1;
    }
    return result;
}

QString RangeFileErrorText(const QString& fileName, int lineNumber)
{
    return QStringLiteral("Erro no ficheiro de ranges \"") + fileName + QStringLiteral("\" (linha ") +
           QString::number(lineNumber) + QStringLiteral(").");
}

// False means that the file could not be opened or read. A malformed line is reported and skipped,
// and does not change the result.
bool LoadRanges(tranges& list, tranges6& list6, const QString& fileName, const RangeErrorReport& report)
{
    // Cleared before the file is opened, so a failure to open leaves both lists empty; a failure
    // while reading leaves the entries read until then.
    list.clear();
    list6.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        // An empty result alone does not tell a failure, hence the look at the file's error state.
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
            return false;
        }
        // Blank and comment lines count too, so the number in a report is the line's place in the
        // file.
        ++lineNumber;
        const QString line = rules::Cp1252::decode(bytes);
        QStringView entry(line);
        // A comment may also follow an entry on its line.
        if (const qsizetype hash = entry.indexOf(u'#'); hash >= 0) {
            entry.truncate(hash);
        }
        entry = TrimBlanks(entry);
        if (entry.isEmpty()) {
            continue;
        }
        if (const auto range = ParseRangeEntry(entry)) {
            if (const auto* range4 = std::get_if<trange>(&*range)) {
                list.push_back(*range4);
            } else {
                list6.push_back(std::get<trange6>(*range));
            }
        } else if (report) {
            // The program opens its range files by their bare names in its own folder, and the message names
            // them as opened, whatever folder this reader was given.
            report(RangeFileErrorText(QFileInfo(fileName).fileName(), lineNumber));
        }
    }
    return file.error() == QFileDevice::NoError;
}

namespace {

// Whether next starts at most one address after last ends, so that the two can be one range.
bool Joins(const trange& last, const trange& next)
{
    return quint64(next.lower) <= quint64(last.upper) + 1;
}

bool Joins(const trange6& last, const trange6& next)
{
    // Next wraps to 0 after the last address, but then the first test is already true.
    return next.lower <= last.upper || next.lower == last.upper.Next();
}

// Sorts and joins in place: 1-5, 20-30, 3-9 and 10-12 become 1-12 and 20-30.
template <typename List> void Compact(List& list)
{
    // An empty list must leave here, since the resize at the end keeps at least one range.
    if (list.size() < 2) {
        return;
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.lower < b.lower; });
    // Sorted by lower bound, a range can only join the last kept one: every earlier kept range ends more than
    // one address before the last one starts.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        auto& last = list[kept];
        const auto& next = list[i];
        if (Joins(last, next)) {
            // The larger bound is kept because next may lie wholly inside last.
            last.upper = std::max(last.upper, next.upper);
        } else {
            // kept never passes i, so no range is overwritten before it has been read.
            list[++kept] = next;
        }
    }
    list.resize(kept + 1);
}

// The list must be sorted and free of overlaps, so that only the last range starting at or below
// the address can hold it.
template <typename List, typename Address> bool Contains(const List& list, const Address& address)
{
    if (list.empty()) {
        return false;
    }
    // Branch-free search for the last range starting at or below the address; random addresses would make
    // the branches of an ordinary search mispredict half the time.
    const auto* base = list.data();
    std::size_t n = list.size();
    while (n > 1) {
        const std::size_t half = n / 2;
        base = base[half].lower <= address ? base + half : base;
        n -= half;
    }
    // The lower bound is tested again because base is still the first range when the address lies
    // before all of them.
    return base->lower <= address && address <= base->upper;
}

} // namespace

void CompactRanges(tranges& list)
{
    Compact(list);
}

void CompactRanges(tranges6& list)
{
    Compact(list);
}

bool InRanges(quint32 address, const tranges& list)
{
    return Contains(list, address);
}

bool InRanges(const Address6& address, const tranges6& list)
{
    return Contains(list, address);
}

} // namespace tarnivelo::sources
