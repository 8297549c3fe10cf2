#pragma once

#include "ui/TIndicator.h"
#include "ui/TScope.h"
#include "ui/TSimplePie.h"

#include <QPainter>
#include <QWidget>

namespace tarnivelo::ui {

// What a control shows on the screen: its picture, or for the pie the picture without its background.
inline const QImage& ShownImage(const TScope& control)
{
    return control.Bitmap();
}
inline const QImage& ShownImage(const TIndicator& control)
{
    return control.Bitmap();
}
inline QImage ShownImage(const TSimplePie& control)
{
    return control.TransparentBitmap();
}

// A thin widget that shows one drawing control's picture at (0, 0), at the control's exact pixel size. A change
// the control paints reaches the screen at once when the widget is visible.
template <typename Control> class ControlView : public QWidget {
public:
    explicit ControlView(QWidget* parent = nullptr) : QWidget(parent)
    {
        m_control.onPaint = [this] {
            if (isVisible()) {
                repaint();
            }
        };
        setFixedSize(m_control.Width(), m_control.Height());
    }

    Control& control() { return m_control; }
    const Control& control() const { return m_control; }

    void setControlGeometry(int left, int top, int width, int height)
    {
        m_control.setSize(width, height);
        setFixedSize(width, height);
        move(left, top);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, ShownImage(m_control));
    }

private:
    Control m_control;
};

using ScopeView = ControlView<TScope>;
using IndicatorView = ControlView<TIndicator>;
using SimplePieView = ControlView<TSimplePie>;

} // namespace tarnivelo::ui
