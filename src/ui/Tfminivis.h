#pragma once

#include "ui/MinivisHitTest.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QLabel;
class QMouseEvent;

namespace tarnivelo::ui {

// The mini-viewer: a small frameless strip above every other window showing the tray's hint. Dragging its text
// moves it, its edges and corners resize it, its context menu is the tray's menu. It frees itself when closed and
// hands its last geometry to whoever keeps it.
class Tfminivis : public QWidget {
    Q_OBJECT

public:
    // `geometry` is used as it is, even off the screen.
    explicit Tfminivis(const QRect& geometry, QWidget* parent = nullptr);

    QLabel* Label1() const { return m_label1; }
    // The hint; while a warning is shown it is kept for when the warning goes.
    void setText(const QString& text);
    // A warning in place of the hint, on the warning's colour, until the user clicks the window: where the desktop
    // has neither a notification service nor a tray, this is the one place the user looks. A strip too small for
    // the sentence grows to show it whole (up to kAvisoWidth wide, wrapped), moved onto its screen where it would
    // run off it, and takes its own size and place back after; the geometry kept for the next opening stays the
    // user's.
    void showAviso(const QString& text);
    static constexpr int kAvisoWidth = 320;
    bool showingAviso() const { return m_showingAviso; }
    // The label's background while a warning is shown.
    static QColor avisoColor() { return QColor(255, 255, 160); }
    // While kept open, a close asked by the window system (its close button, Alt+F4) is refused; the program's
    // own close still goes through, so the program can always end.
    void setKeptOpen(bool kept) { m_keptOpen = kept; }
    bool keptOpen() const { return m_keptOpen; }

Q_SIGNALS:
    // Emitted as the window closes, with the geometry to keep for its next opening.
    void closing(const QRect& geometry);
    void menuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A press on the window or its label at `pos` (window coordinates): resize from a zone, move otherwise.
    void pressAt(QPoint pos, QPoint globalPos);
    void hoverAt(QPoint pos);
    // The mouse on the window or its label; true when the event was the window's to handle.
    bool mouseEventAt(QWidget* widget, QMouseEvent* mouse);

    QLabel* m_label1 = nullptr;
    void dragTo(QPoint globalPos);
    void clearAviso();
    void paintLabel(const QColor& background);

    bool m_dragging = false;  // moving or resizing by hand, where the window system does not do it for us
    Qt::Edges m_resizeEdges;  // the edges a drag by hand moves; none: it moves the window
    QPoint m_dragStart;       // where the drag began, global
    QPoint m_dragWindowStart; // the window's place then
    QRect m_dragGeometryStart;
    bool m_closed = false;
    bool m_keptOpen = false;
    QString m_hint;
    QRect m_geometryBeforeAviso; // the user's size and place, given back when the warning goes
    bool m_showingAviso = false;
};

} // namespace tarnivelo::ui
