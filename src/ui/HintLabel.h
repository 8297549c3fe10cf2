#pragma once

#include <QLabel>

namespace tarnivelo::ui {

// The mini-viewer's text: a label that never asks for room of its own. Its window lays it out to fill whatever
// size the user gave, so the size a text would want is never used; a plain label would still lay its text out
// twice at every change (for its size, then for its picture), once a second while a connection is measured.
class HintLabel : public QLabel {
    Q_OBJECT

public:
    explicit HintLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace tarnivelo::ui
