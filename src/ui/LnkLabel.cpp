/*
 * Draws a link in a label's own text colour, swapped as the mouse enters and leaves, and opens it
 * on a left click.
 */
#include "ui/LnkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace tarnivelo::ui {

LnkLabel::LnkLabel(const QString& text, QUrl link, QWidget* parent) : QLabel(text, parent), m_link(std::move(link))
{
    // Plain text keeps markup characters in the text as they are.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    paintAs(false);
}

void LnkLabel::paintAs(bool hovered)
{
    m_hovered = hovered;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, hovered ? QColor(255, 0, 0) : QColor(0, 0, 255));
    setPalette(p);
}

void LnkLabel::enterEvent(QEnterEvent* event)
{
    paintAs(true);
    QLabel::enterEvent(event);
}

void LnkLabel::leaveEvent(QEvent* event)
{
    paintAs(false);
    QLabel::leaveEvent(event);
}

void LnkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The label still gets the release after a press dragged off it; the rectangle test lets the
    // user back out of a click that way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        QDesktopServices::openUrl(m_link);
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace tarnivelo::ui
