#include "ui/TrayIcon.h"

#include "ui/TrayPictures.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace tarnivelo::ui {

TrayIcon::TrayIcon(QMenu* menu, std::function<bool()> probe, QObject* parent)
    : QObject(parent), m_probe(std::move(probe))
{
    if (!m_probe) {
        m_probe = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    m_icon.setContextMenu(menu);
    m_icon.setToolTip(QStringLiteral("Tarnivelo"));
    showIdle();
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && m_singleActivation)) {
            Q_EMIT activated();
        }
    });
    m_available = m_probe();
    // Shown even without a tray: the icon then appears by itself when a tray comes.
    m_icon.show();
}

void TrayIcon::setHint(const QString& hint)
{
    if (m_icon.toolTip() != hint) {
        m_icon.setToolTip(hint);
    }
}

void TrayIcon::showPicture(const QImage& picture)
{
    // Most measurements leave the bars where they were; a new icon would cost the tray a round trip for nothing.
    if (!m_idle && picture == m_picture) {
        return;
    }
    m_picture = picture;
    m_idle = false;
    m_icon.setIcon(QIcon(QPixmap::fromImage(picture)));
}

void TrayIcon::showMessage(const QString& text, int msecs)
{
    m_lastMessage = text;
    m_icon.showMessage(QStringLiteral("Tarnivelo"), text, QSystemTrayIcon::Warning, msecs);
}

void TrayIcon::showIdle()
{
    m_picture = IdlePicture();
    m_idle = true;
    m_icon.setIcon(QIcon(QPixmap::fromImage(m_picture)));
}

void TrayIcon::checkAvailability()
{
    const bool available = m_probe();
    if (available == m_available) {
        return;
    }
    m_available = available;
    if (available) {
        // A tray that came after the icon was shown may not have been told of it; showing it again registers
        // it with whichever tray is there now.
        m_icon.hide();
        m_icon.show();
    }
    Q_EMIT availabilityChanged(available);
}

} // namespace tarnivelo::ui
