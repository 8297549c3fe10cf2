#include "ui/HintLabel.h"

namespace tarnivelo::ui {

HintLabel::HintLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The text must never hold the window open wider than the user made it: the layout gives the label the
    // window's inside whatever it says it wants.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(1, 1);
}

QSize HintLabel::sizeHint() const
{
    return minimumSize();
}

QSize HintLabel::minimumSizeHint() const
{
    return minimumSize();
}

} // namespace tarnivelo::ui
