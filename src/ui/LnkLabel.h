#pragma once

#include <QLabel>
#include <QUrl>

namespace tarnivelo::ui {

// A link as a label: blue and underlined, red while the mouse is over it, a hand cursor; a click opens the link
// with the desktop's handler for it (browser, mail program).
class LnkLabel : public QLabel {
    Q_OBJECT

public:
    LnkLabel(const QString& text, QUrl link, QWidget* parent = nullptr);

    const QUrl& link() const { return m_link; }
    bool hovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintAs(bool hovered);

    QUrl m_link;
    bool m_hovered = false;
};

} // namespace tarnivelo::ui
