#include "ui/Tfminivis.h"

#include "ui/HintLabel.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tarnivelo::ui {

Tfminivis::Tfminivis(const QRect& geometry, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fminivis"));
    setWindowTitle(QStringLiteral("Tarnivelo"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The black of the form shows as a 1-pixel frame around the label.
    setAutoFillBackground(true);
    QPalette framePalette = palette();
    framePalette.setColor(QPalette::Window, Qt::black);
    setPalette(framePalette);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    setMouseTracking(true);

    m_label1 = new HintLabel(QString(20, QLatin1Char(' ')), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label1->setWordWrap(false);
    m_label1->setTextFormat(Qt::PlainText);
    m_label1->setAutoFillBackground(true);
    paintLabel(Qt::white);
    m_label1->setMouseTracking(true);
    m_label1->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_label1);

    setMinimumSize(8, 8);
    setGeometry(geometry);
}

void Tfminivis::paintLabel(const QColor& background)
{
    QPalette labelPalette = m_label1->palette();
    labelPalette.setColor(QPalette::Window, background);
    labelPalette.setColor(QPalette::WindowText, Qt::black);
    m_label1->setPalette(labelPalette);
}

void Tfminivis::setText(const QString& text)
{
    m_hint = text;
    if (!m_showingAviso && m_label1->text() != text) {
        m_label1->setText(text);
    }
}

void Tfminivis::showAviso(const QString& text)
{
    if (!m_showingAviso) {
        m_hint = m_label1->text();
        m_geometryBeforeAviso = geometry();
        m_showingAviso = true;
        paintLabel(avisoColor());
        m_label1->setWordWrap(true);
    }
    m_label1->setText(text);
    // The frame is one pixel on each side of the label.
    const int width = std::max(m_geometryBeforeAviso.width(), kAvisoWidth);
    const int height = std::max(m_geometryBeforeAviso.height(), m_label1->heightForWidth(width - 2) + 2);
    // Grown rightwards and down from where the user keeps it, the strip could run off the screen's edge and cut the
    // sentence short: it moves onto the screen it is on for as long as the warning shows.
    const QRect grown(m_geometryBeforeAviso.topLeft(), QSize(width, height));
    QScreen* screen = QGuiApplication::screenAt(grown.topLeft());
    if (screen == nullptr) {
        screen = this->screen();
    }
    setGeometry(screen == nullptr ? grown : QRect(PositionWithin(grown, screen->availableGeometry()), grown.size()));
}

void Tfminivis::clearAviso()
{
    m_showingAviso = false;
    paintLabel(Qt::white);
    m_label1->setWordWrap(false);
    m_label1->setText(m_hint);
    setGeometry(m_geometryBeforeAviso);
}

void Tfminivis::pressAt(QPoint pos, QPoint globalPos)
{
    const HitZone zone = MinivisHitTest(pos, size());
    QWindow* window = windowHandle();
    if (zone != HitZone::Client) {
        if (window != nullptr && window->startSystemResize(EdgesOf(zone))) {
            return;
        }
        // The window system does not resize windows for us (X11 without a window manager): resize by hand.
        m_resizeEdges = EdgesOf(zone);
    } else if (window != nullptr && window->startSystemMove()) {
        return;
    }
    // By hand: the window follows the mouse from where the press was.
    m_dragging = true;
    m_dragStart = globalPos;
    m_dragWindowStart = this->pos();
    m_dragGeometryStart = geometry();
}

void Tfminivis::dragTo(QPoint globalPos)
{
    const QPoint delta = globalPos - m_dragStart;
    if (m_resizeEdges == Qt::Edges()) {
        move(m_dragWindowStart + delta);
        return;
    }
    QRect g = m_dragGeometryStart;
    const QSize least = minimumSize();
    if (m_resizeEdges & Qt::LeftEdge) {
        g.setLeft(qMin(g.left() + delta.x(), g.right() + 1 - least.width()));
    }
    if (m_resizeEdges & Qt::RightEdge) {
        g.setRight(qMax(g.right() + delta.x(), g.left() + least.width() - 1));
    }
    if (m_resizeEdges & Qt::TopEdge) {
        g.setTop(qMin(g.top() + delta.y(), g.bottom() + 1 - least.height()));
    }
    if (m_resizeEdges & Qt::BottomEdge) {
        g.setBottom(qMax(g.bottom() + delta.y(), g.top() + least.height() - 1));
    }
    setGeometry(g);
}

void Tfminivis::hoverAt(QPoint pos)
{
    const Qt::CursorShape shape = CursorOf(MinivisHitTest(pos, size()));
    if (cursor().shape() != shape) {
        setCursor(shape);
    }
}

bool Tfminivis::mouseEventAt(QWidget* widget, QMouseEvent* mouse)
{
    const QPoint pos = widget->mapTo(this, mouse->position().toPoint());
    switch (mouse->type()) {
    case QEvent::MouseButtonPress:
        // Any click takes the warning away; the left button still moves or resizes the window as ever.
        if (m_showingAviso) {
            clearAviso();
        }
        if (mouse->button() == Qt::LeftButton) {
            pressAt(pos, mouse->globalPosition().toPoint());
            return true;
        }
        return false;
    case QEvent::MouseMove:
        if (m_dragging) {
            dragTo(mouse->globalPosition().toPoint());
        } else {
            hoverAt(pos);
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = false;
            m_resizeEdges = {};
            return true;
        }
        return false;
    default: return false;
    }
}

bool Tfminivis::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label1 && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                                event->type() == QEvent::MouseButtonRelease)) {
        if (mouseEventAt(m_label1, static_cast<QMouseEvent*>(event))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tfminivis::mousePressEvent(QMouseEvent* event)
{
    if (!mouseEventAt(this, event)) {
        QWidget::mousePressEvent(event);
    }
}

void Tfminivis::mouseMoveEvent(QMouseEvent* event)
{
    if (!mouseEventAt(this, event)) {
        QWidget::mouseMoveEvent(event);
    }
}

void Tfminivis::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mouseEventAt(this, event)) {
        QWidget::mouseReleaseEvent(event);
    }
}

void Tfminivis::closeEvent(QCloseEvent* event)
{
    // The window system's close arrives as a spontaneous event; a close the program makes (its own, or the one
    // Qt makes of every window as the program quits) does not, and refusing that would keep the program alive.
    if (m_keptOpen && event->spontaneous()) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closing(m_showingAviso ? m_geometryBeforeAviso : geometry());
    }
    QWidget::closeEvent(event);
}

void Tfminivis::contextMenuEvent(QContextMenuEvent* event)
{
    Q_EMIT menuRequested(event->globalPos());
    event->accept();
}

} // namespace tarnivelo::ui
