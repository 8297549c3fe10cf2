#include "rules/Formatting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace tarnivelo::rules {

namespace {
QString twoDigits(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The value as a person reads it: its 15 significant decimal digits (as many as a double always gives back
// unchanged), rounded half away from zero to `decimals` places. Rounding the binary value instead would turn
// 0.015, held as 0.01499999..., into 0.01. The result is the magnitude's digits, without sign or grouping.
std::string roundedDigits(double magnitude, int decimals)
{
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(written - buffer));
    const std::size_t e = text.find('e');
    std::string digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
    std::string_view expText = text.substr(e + 1);
    if (!expText.empty() && expText.front() == '+') {
        expText.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    // The value times 10^decimals, as a whole number: the first `keep` digits, the next one deciding the rounding.
    const long keep = static_cast<long>(exponent) + 1 + decimals;
    std::string whole;
    if (keep > 0) {
        whole = digits.substr(0, static_cast<std::size_t>(std::min<long>(keep, static_cast<long>(digits.size()))));
        whole.append(static_cast<std::size_t>(keep) - whole.size(), '0');
    }
    if (keep >= 0 && keep < static_cast<long>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5') {
        std::size_t i = whole.size();
        while (i > 0 && whole[i - 1] == '9') {
            whole[--i] = '0';
        }
        if (i == 0) {
            whole.insert(whole.begin(), '1');
        } else {
            ++whole[i - 1];
        }
    }
    if (whole.size() < static_cast<std::size_t>(decimals) + 1) {
        whole.insert(0, static_cast<std::size_t>(decimals) + 1 - whole.size(), '0');
    }
    if (decimals > 0) {
        whole.insert(whole.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return whole;
}

// Rounds to `decimals` places; the integer part grouped in threes when `separator` is not null.
QString formatted(double value, int decimals, QChar separator)
{
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    const std::string plain = roundedDigits(std::fabs(value), decimals);
    const std::size_t dot = plain.find('.');
    const std::size_t len = dot == std::string::npos ? plain.size() : dot;

    QString out;
    out.reserve(static_cast<qsizetype>(plain.size() + len / 3 + 2));
    const bool isZero = plain.find_first_not_of("0.") == std::string::npos;
    if (value < 0 && !isZero) {
        out.append(QLatin1Char('-'));
    }
    for (std::size_t i = 0; i < len; ++i) {
        if (i > 0 && (len - i) % 3 == 0 && !separator.isNull()) {
            out.append(separator);
        }
        out.append(QLatin1Char(plain[i]));
    }
    for (std::size_t i = len; i < plain.size(); ++i) {
        out.append(QLatin1Char(plain[i]));
    }
    return out;
}

QString grouped(double value, int decimals)
{
    return formatted(value, decimals, QLatin1Char(' '));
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

QString FormatMoneyPlain(double value)
{
    return formatted(value, 2, QChar());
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
