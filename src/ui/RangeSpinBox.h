#pragma once

#include <QSpinBox>

namespace tarnivelo::ui {

// A spin field that takes any whole number as it is typed and brings it into the range when the field loses the
// focus (or Enter is pressed): 99 typed in 1..60 becomes 60, where a plain spin field would refuse the second 9
// and keep 9. Text that is no number still counts as the minimum.
class RangeSpinBox : public QSpinBox {
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    // The typed number without prefix, suffix and spaces.
    QString numberText(const QString& input) const;
};

} // namespace tarnivelo::ui
