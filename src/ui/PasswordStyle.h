#pragma once

#include <QProxyStyle>

namespace tarnivelo::ui {

// The desktop's style, except that a password field shows "*" for each character: the program's own echo,
// whatever glyph the style would draw.
class PasswordStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Draws as the style named `key` does.
    explicit PasswordStyle(const QString& key);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace tarnivelo::ui
