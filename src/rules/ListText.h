#pragma once

#include <QChar>
#include <QString>

namespace tarnivelo::rules {

// The n-th element (from 1) of a separated list; empty beyond the end.
QString ListItem(const QString& list, QChar separator, int n);
// The number of elements; 0 for an empty list and for the list ",".
int ListCount(const QString& list, QChar separator);
// The position (from 1) of the n-th separator in the text; with fewer than n, that of the last one found, or 0.
int SeparatorPosition(QChar separator, const QString& text, int n);
// The text keeping only the digits, "." and ",".
QString NumericChars(const QString& text);

} // namespace tarnivelo::rules
