#include "ui/RangeSpinBox.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnivelo::ui {

namespace {

// A whole number as it is being typed: a sign, digits, or both, in the range or not.
bool beingTyped(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]*$"));
    return number.match(text).hasMatch();
}

bool wholeNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    return number.match(text).hasMatch();
}

} // namespace

QString RangeSpinBox::numberText(const QString& input) const
{
    QString text = input;
    if (!prefix().isEmpty() && text.startsWith(prefix())) {
        text.remove(0, prefix().size());
    }
    if (!suffix().isEmpty() && text.endsWith(suffix())) {
        text.chop(suffix().size());
    }
    return text.trimmed();
}

QValidator::State RangeSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && beingTyped(numberText(input))) {
        return QValidator::Intermediate;
    }
    return state;
}

void RangeSpinBox::fixup(QString& input) const
{
    QSpinBox::fixup(input);
    const QString text = numberText(input);
    qlonglong value = minimum();
    if (wholeNumber(text)) {
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        // Too many digits to read: beyond the end the sign points to.
        const bool negative = text.startsWith(QLatin1Char('-'));
        value = ok ? std::clamp<qlonglong>(number, minimum(), maximum()) : (negative ? minimum() : maximum());
    }
    input = prefix() + textFromValue(static_cast<int>(value)) + suffix();
}

} // namespace tarnivelo::ui
