#include "rules/Formatting.h"

#include <cmath>

namespace tarnivelo::rules {

namespace {
QString twoDigits(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Rounds to `decimals` places and groups the integer part in threes.
QString grouped(double value, int decimals)
{
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    QString plain = QString::number(std::fabs(value), 'f', decimals);
    const qsizetype dot = plain.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? plain : plain.left(dot);
    const QString fraction = dot < 0 ? QString() : plain.mid(dot);

    QString out;
    out.reserve(plain.size() + intPart.size() / 3 + 1);
    const qsizetype len = intPart.size();
    for (qsizetype i = 0; i < len; ++i) {
        if (i > 0 && (len - i) % 3 == 0) {
            out.append(QLatin1Char(' '));
        }
        out.append(intPart.at(i));
    }
    out.append(fraction);

    const bool isZero = plain.count(QLatin1Char('0')) + (dot < 0 ? 0 : 1) == plain.size();
    if (value < 0 && !isZero) {
        out.prepend(QLatin1Char('-'));
    }
    return out;
}
} // namespace

QString FormatDuration(quint32 seconds)
{
    // The hours are a 16-bit count: they wrap after 65 535 hours.
    const auto hours = static_cast<quint16>(seconds / 3600);
    const unsigned minutes = (seconds / 60) % 60;
    const unsigned secs = seconds % 60;
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
}

QString FormatMoney(double value)
{
    return grouped(value, 2);
}

QString FormatCount(double value)
{
    return grouped(value, 0);
}

QString FormatBytes(qint64 bytes)
{
    const auto b = static_cast<double>(bytes);
    if (bytes < 1024) {
        return FormatCount(b) + QStringLiteral(" B");
    }
    if (bytes < 1048576) {
        return FormatMoney(b / 1024.0) + QStringLiteral(" KB");
    }
    if (bytes < 1073741824) {
        return FormatMoney(b / 1048576.0) + QStringLiteral(" MB");
    }
    return FormatMoney(b / 1073741824.0) + QStringLiteral(" GB");
}

QString FormatSpeed(qint64 bytesPerSecond)
{
    const auto v = static_cast<double>(bytesPerSecond);
    if (bytesPerSecond < 1048576) {
        return FormatMoney(v / 1024.0) + QStringLiteral(" KB/s");
    }
    return FormatMoney(v / 1048576.0) + QStringLiteral(" MB/s");
}

QString FormatEscudos(double euros)
{
    return FormatCount(euros * 200.482) + QLatin1Char('$');
}

} // namespace tarnivelo::rules
