/*
 * Answers one style hint itself, the password echo character, and passes every other hint with its
 * arguments to the proxied style unchanged.
 */
#include "ui/PasswordStyle.h"

namespace tarnivelo::ui {

PasswordStyle::PasswordStyle(const QString& key) : QProxyStyle(key) {}

int PasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter) {
        return '*';
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace tarnivelo::ui
