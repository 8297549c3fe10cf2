#pragma once

#include <QString>
#include <QtGlobal>

namespace tarnivelo::rules {

// Every figure shown or written goes through these, with a blank as thousands separator and "." as decimal
// separator, never the user's locale.
QString FormatDuration(quint32 seconds);
// Two decimals, rounded half away from zero on the value's 15 significant decimal digits: 0.015 gives 0.02.
QString FormatMoney(double value);
// The same figure without thousands separator, for machine-read text such as the data line.
QString FormatMoneyPlain(double value);
QString FormatCount(double value);
QString FormatBytes(qint64 bytes);
QString FormatSpeed(qint64 bytesPerSecond);
// The amount in the former Portuguese currency: 5 euros give "1 002$".
QString FormatEscudos(double euros);

// The euro sign that screens and pages append after a space.
inline const QString kEuro = QString(QChar(0x20AC));

} // namespace tarnivelo::rules
