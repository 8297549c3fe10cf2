/*
 * Turns the typed warning thresholds and budget into checked values, keeping refused input (an
 * outer nullopt) apart from text left empty, which is a valid answer.
 */
#include "rules/AvisoSettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarnivelo::rules {

std::optional<QList<int>> ParseLimiares(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QList<int> result;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        QString number = part;
        if (number.endsWith(QLatin1Char('%'))) {
            number.chop(1);
        }
        bool ok = false;
        const int value = number.toInt(&ok, 10);
        // One bad entry refuses the whole list: "80, 0" gives nullopt, not {80}.
        if (!ok || value < 1 || value > 1000) {
            return std::nullopt;
        }
        result.append(value);
    }
    std::sort(result.begin(), result.end());
    // std::unique drops only adjacent equals, so the sort must come first.
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::optional<std::optional<double>> ParseOrcamento(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::optional<double>();
    }
    QString number = trimmed;
    // "1.234,50" becomes "1.234.50" and fails below, while "1,234" reads as 1.234.
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    // NaN would pass the sign test, hence isfinite.
    if (!ok || !std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    return std::optional<double>(value);
}

} // namespace tarnivelo::rules
