#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;

namespace tarnivelo::ui {

// The icon in the desktop's tray: its picture, its hint and its menu. Its hint is "Tarnivelo" until the first
// tick replaces it. The desktop may have no tray, or gain or lose one while the program runs; the icon follows,
// and availabilityChanged() tells the owner so it can keep the program reachable some other way.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    // `probe` says whether the desktop has a tray now; by default the platform's answer.
    explicit TrayIcon(QMenu* menu, std::function<bool()> probe = {}, QObject* parent = nullptr);

    // StatusNotifierItem hosts report a single activation and no double-click; XEmbed trays report both.
    void setSingleActivation(bool single) { m_singleActivation = single; }
    void setHint(const QString& hint);
    QString hint() const { return m_icon.toolTip(); }
    void showPicture(const QImage& picture);
    void showIdle();
    bool idle() const { return m_idle; }
    // What the tray was last given, for tests and screenshots.
    const QImage& picture() const { return m_picture; }
    // A balloon or notification of the tray's own, for `msecs`; its click is the icon's messageClicked().
    void showMessage(const QString& text, int msecs);
    // What the tray was last asked to say, for tests.
    const QString& lastMessage() const { return m_lastMessage; }
    bool available() const { return m_available; }
    QSystemTrayIcon& icon() { return m_icon; }

Q_SIGNALS:
    // The double-click (or a StatusNotifierItem host's activation).
    void activated();
    void availabilityChanged(bool available);

public:
    // Asks the desktop again now. The owner calls it every few seconds from a wake-up it has anyway: a timer of
    // the icon's own would wake the program more often than everything else it does.
    void checkAvailability();

private:
    std::function<bool()> m_probe;
    QSystemTrayIcon m_icon;
    QImage m_picture;
    QString m_lastMessage;
    bool m_idle = true;
    bool m_available = false;
    bool m_singleActivation = false;
};

} // namespace tarnivelo::ui
