#include "sources/AddressRanges.h"

#include "rules/Cp1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace tarnivelo::sources {

namespace {

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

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
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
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
        if (value > qint64(1) << 31) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return static_cast<qint32>(value);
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

std::optional<quint32> ParseDottedAddress(QStringView text)
{
    quint32 result = 0;
    qsizetype start = 0;
    for (int part = 0; part < 4; ++part) {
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

bool LoadRanges(tranges& list, const QString& fileName, const RangeErrorReport& report)
{
    list.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
            return false;
        }
        ++lineNumber;
        const QString line = rules::Cp1252::decode(bytes);
        QStringView entry(line);
        if (const qsizetype hash = entry.indexOf(u'#'); hash >= 0) {
            entry.truncate(hash);
        }
        entry = TrimBlanks(entry);
        if (entry.isEmpty()) {
            continue;
        }
        if (const auto range = ParseEntry(entry)) {
            list.push_back(*range);
        } else if (report) {
            // The program opens its range files by their bare names in its own folder, and the message names
            // them as opened, whatever folder this reader was given.
            report(RangeFileErrorText(QFileInfo(fileName).fileName(), lineNumber));
        }
    }
    return file.error() == QFileDevice::NoError;
}

void CompactRanges(tranges& list)
{
    if (list.size() < 2) {
        return;
    }
    std::stable_sort(list.begin(), list.end(), [](const trange& a, const trange& b) { return a.lower < b.lower; });
    // Sorted by lower bound, a range can only join the last kept one: every earlier kept range ends more than
    // one address before the last one starts.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        trange& last = list[kept];
        const trange& next = list[i];
        if (quint64(next.lower) <= quint64(last.upper) + 1) {
            last.upper = std::max(last.upper, next.upper);
        } else {
            list[++kept] = next;
        }
    }
    list.resize(kept + 1);
}

bool InRanges(quint32 address, const tranges& list)
{
    if (list.empty()) {
        return false;
    }
    // Branch-free search for the last range starting at or below the address; random addresses would make
    // the branches of an ordinary search mispredict half the time.
    const trange* base = list.data();
    std::size_t n = list.size();
    while (n > 1) {
        const std::size_t half = n / 2;
        base = base[half].lower <= address ? base + half : base;
        n -= half;
    }
    return base->lower <= address && address <= base->upper;
}

} // namespace tarnivelo::sources
