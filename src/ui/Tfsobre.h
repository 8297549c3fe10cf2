#pragma once

#include "rules/Version.h"

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QPushButton;

namespace tarnivelo::ui {

class LnkLabel;

// "Versão 3.0   (3.0.0.0)", with "   BETA" after it for a pre-release.
QString SobreVersionLine(const rules::VersionInfo& version);

// The about box: the logo, the version, the maker's line and two links. Frameless and above other windows;
// dragged by its background or logo; Enter and Escape close it, and it frees itself then.
class Tfsobre : public QDialog {
    Q_OBJECT

public:
    explicit Tfsobre(const rules::VersionInfo& version = rules::BuildVersion(), QWidget* parent = nullptr);

    QLabel* Image2() const { return m_image2; }
    QLabel* Label4() const { return m_label4; }
    QLabel* Label5() const { return m_label5; }
    LnkLabel* LnkLabel1() const { return m_lnkLabel1; }
    LnkLabel* LnkLabel2() const { return m_lnkLabel2; }
    QPushButton* Button1() const { return m_button1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_image2 = nullptr;
    QFrame* m_line = nullptr;
    QLabel* m_label4 = nullptr;
    QLabel* m_label5 = nullptr;
    LnkLabel* m_lnkLabel1 = nullptr;
    LnkLabel* m_lnkLabel2 = nullptr;
    QPushButton* m_button1 = nullptr;
    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_dragWindowStart;
    bool m_placed = false;
};

} // namespace tarnivelo::ui
