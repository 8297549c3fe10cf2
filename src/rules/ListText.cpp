/*
 * Picks apart separated text by scanning for separators from the left, keeping no state between
 * calls.
 */
#include "rules/ListText.h"

namespace tarnivelo::rules {

QString ListItem(const QString& list, QChar separator, int n)
{
    if (n < 1) {
        return {};
    }
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype sep = list.indexOf(separator, start);
        if (sep < 0) {
            return {};
        }
        start = sep + 1;
    }
    // A separator at the very end leaves no text after it, so item 2 of "a," is empty.
    if (start >= list.size()) {
        return {};
    }
    const qsizetype end = list.indexOf(separator, start);
    return end < 0 ? list.mid(start) : list.mid(start, end - start);
}

int ListCount(const QString& list, QChar separator)
{
    if (list.isEmpty() || list == QStringLiteral(",")) {
        return 0;
    }
    // A closing separator ends the last element and opens no new one: "a,b" and "a,b," both count
    // 2.
    auto count = static_cast<int>(list.count(separator));
    if (!list.endsWith(separator)) {
        ++count;
    }
    return count;
}

int SeparatorPosition(QChar separator, const QString& text, int n)
{
    qsizetype pos = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = text.indexOf(separator, pos);
        if (next < 0) {
            break;
        }
        pos = next + 1;
    }
    // One past the 0-based index is the position from 1: the second blank of "a b c" gives 4.
    return static_cast<int>(pos);
}

QString NumericChars(const QString& text)
{
    QString out;
    for (const QChar ch : text) {
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char(',')) {
            out.append(ch);
        }
    }
    return out;
}

} // namespace tarnivelo::rules
