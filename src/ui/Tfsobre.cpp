/*
 * Builds a small frameless about box at fixed pixel positions and lets the user drag it with the
 * mouse. The constructor makes all the children, and the first show centres the box on the primary
 * screen. A left press asks the window system to move the window; if that is refused, the press
 * records two start points and the move and release handlers carry out the drag. Mouse events on
 * the logo come in through eventFilter and go to the same three handlers.
 */
#include "ui/Tfsobre.h"

#include "AboutMaker.h"
#include "ui/LnkLabel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace tarnivelo::ui {

QString SobreVersionLine(const rules::VersionInfo& version)
{
    QString line = QStringLiteral("Versão %1").arg(rules::ShortVersion(version)) + QStringLiteral("   (") +
                   rules::FullVersion(version) + QStringLiteral(")");
    if (rules::IsPreRelease(version)) {
        line += QStringLiteral("   BETA");
    }
    return line;
}

namespace {
// The label is sized with the font it has at this moment, so a caller that changes the font
// afterwards has to call adjustSize() again.
QLabel* placedLabel(const QString& text, QPoint at, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps the runs of three spaces in the version line, which rich text would
    // collapse.
    label->setTextFormat(Qt::PlainText);
    label->move(at);
    label->adjustSize();
    return label;
}

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}
} // namespace

Tfsobre::Tfsobre(const rules::VersionInfo& version, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fsobre"));
    setWindowTitle(QStringLiteral("Tarnivelo - Sobre..."));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(311, 141);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    // Set before the labels are made, because they inherit this font and placedLabel measures with
    // it.
    setFont(tahoma);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xED, 0xEC, 0xE3));
    setPalette(background);

    m_image2 = new QLabel(this);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setGeometry(7, 10, 296, 40);
    m_image2->setAlignment(Qt::AlignCenter);
    m_image2->setPixmap(QPixmap(QStringLiteral(":/pictures/logo.png")));
    m_image2->installEventFilter(this);

    m_line = new QFrame(this);
    m_line->setFrameShape(QFrame::NoFrame);
    // A frame without a shape draws nothing, so the one-pixel line is simply its filled
    // background.
    m_line->setAutoFillBackground(true);
    QPalette linePalette = m_line->palette();
    linePalette.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
    m_line->setPalette(linePalette);
    m_line->setGeometry(8, 48, 293, 1);
    // The logo label covers rows 10 to 49, which include row 48, so the line has to lie above it.
    m_line->raise();

    m_label4 = placedLabel(SobreVersionLine(version), QPoint(48, 64), this);
    m_label4->setObjectName(QStringLiteral("Label4"));
    m_label4->setFont(bold(font()));
    QPalette maroon = m_label4->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    m_label4->setPalette(maroon);
    // Bold text is wider than what placedLabel measured.
    m_label4->adjustSize();

    m_label5 = placedLabel(QString::fromUtf8(TARNIVELO_MAKER_LINE), QPoint(48, 84), this);
    m_label5->setObjectName(QStringLiteral("Label5"));
    m_label5->setFont(bold(font()));
    m_label5->adjustSize();

    const QString web = QString::fromUtf8(TARNIVELO_MAKER_WEB);
    const QString email = QString::fromUtf8(TARNIVELO_MAKER_EMAIL);
    m_lnkLabel1 = new LnkLabel(web, QUrl(web), this);
    m_lnkLabel1->setObjectName(QStringLiteral("LnkLabel1"));
    m_lnkLabel1->move(48, 100);
    m_lnkLabel1->adjustSize();
    // The label shows the bare address; only the link's target needs the mailto: scheme.
    m_lnkLabel2 = new LnkLabel(email, QUrl(QStringLiteral("mailto:") + email), this);
    m_lnkLabel2->setObjectName(QStringLiteral("LnkLabel2"));
    m_lnkLabel2->move(48, 116);
    m_lnkLabel2->adjustSize();

    m_button1 = new QPushButton(QStringLiteral("&OK"), this);
    m_button1->setObjectName(QStringLiteral("Button1"));
    m_button1->setGeometry(256, 108, 47, 25);
    m_button1->setDefault(true);
    m_button1->setAutoDefault(true);
    // Escape rejects the dialog, which closes it as the button does.
    connect(m_button1, &QPushButton::clicked, this, &QDialog::accept);
}

void Tfsobre::showEvent(QShowEvent* event)
{
    // Only the first show centres the box, so a later one leaves it where the user dragged it.
    if (!m_placed) {
        m_placed = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect box = geometry();
            box.moveCenter(screen->geometry().center());
            move(box.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void Tfsobre::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    QWindow* window = windowHandle();
    // The handle is null while the box has no native window; that case falls back to the manual
    // drag too.
    if (window == nullptr || !window->startSystemMove()) {
        // The window system does not move windows for us: move by hand with the mouse.
        m_dragging = true;
        // Global coordinates, because local ones would shift as the box moves under the pointer.
        m_dragStart = event->globalPosition().toPoint();
        m_dragWindowStart = pos();
    }
    event->accept();
}

void Tfsobre::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // Worked out from the start points and not from the last event, so merged moves cause no
        // drift. With the box at 400, a press at 500 and the pointer now at 520, the new position
        // is 400 + 520 - 500 = 420.
        move(m_dragWindowStart + event->globalPosition().toPoint() - m_dragStart);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void Tfsobre::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}

bool Tfsobre::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_image2) {
        // The logo drags the box as its background does.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
            event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The local position is converted to the box's coordinates; the global one, which the
            // drag uses, stays as it is.
            QMouseEvent mapped(mouse->type(), m_image2->mapTo(this, mouse->position().toPoint()),
                               mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers());
            switch (event->type()) {
            case QEvent::MouseButtonPress: mousePressEvent(&mapped); break;
            case QEvent::MouseMove: mouseMoveEvent(&mapped); break;
            default: mouseReleaseEvent(&mapped); break;
            }
            // Stops the event here, so it cannot also travel from the label up to the box and be
            // handled twice.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tarnivelo::ui
