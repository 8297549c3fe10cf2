#pragma once

#include "rules/MonitorSnapshot.h"
#include "store/MinivisSettings.h"
#include "ui/Tfminivis.h"
#include "ui/Tfsobre.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

namespace tarnivelo::ui {
class TrayIcon;
class TrayMenu;
} // namespace tarnivelo::ui

namespace tarnivelo::app {

// What the menu opens that lives elsewhere; an empty function does nothing.
struct DesktopTrayHandlers {
    std::function<void()> showStatistics; // iestatisticasClick and the tray's double-click
    std::function<void()> showHistory;    // ihistoricoClick
    std::function<void()> showLog;        // iverregClick
    std::function<void()> showOptions;    // iopcoesClick
    std::function<void()> close;          // isairClick: the form's close, with its question
    // Whether the desktop has a tray now; empty: the platform's answer.
    std::function<bool()> trayProbe;
};

// The program's face on the desktop: the tray icon with its hint, speed meter and menu, the mini-viewer that
// shows the same hint (and stands in for the tray where the desktop has none) and the about box.
class DesktopTray : public QObject {
    Q_OBJECT

public:
    DesktopTray(store::MinivisSettings settings, DesktopTrayHandlers handlers, QObject* parent = nullptr);
    // Closes the open windows; the mini-viewer keeps its geometry and "visivel" stays as it was.
    ~DesktopTray() override;

    // At the end of the program's start: reopens the mini-viewer when it was open at the last exit, and opens it
    // anyway (without recording it) when there is no tray to reach the program by.
    void OpenAtStart();
    // The tick: the hint of the tray and the mini-viewer; every few ticks, whether the desktop has a tray.
    void UpdateHint(const rules::TickSnapshot& tick);
    // A speed measurement: the meter in the tray when mvtray is set; a sample of no connection puts the idle
    // picture back.
    void DrawTraySpeedMeter(const rules::SpeedSample& sample);
    // The idle picture: a connection ended, or the meter was switched off.
    void ShowIdle();
    // A warning the desktop's notification service did not take: the tray's own message where there is a tray,
    // otherwise the mini-viewer (opened if need be) shows it until clicked.
    void ShowAviso(const QString& text);

    void iestatisticasClick();
    void ihistoricoClick();
    void iverregClick();
    void Minivisualizador1Click();
    void iopcoesClick();
    void isobreClick();
    void isairClick();
    // Closes the mini-viewer and the about box as the program ends.
    void CloseWindows();

    ui::TrayMenu* menu() const { return m_menu.get(); }
    ui::TrayIcon* trayIcon() const { return m_tray.get(); }
    ui::Tfminivis* minivis() const { return m_minivis.data(); }
    ui::Tfsobre* sobre() const { return m_sobre.data(); }
    const QString& hint() const { return m_hint; }

private:
    void openMinivis();
    void minivisClosing(const QRect& geometry);
    void trayAvailabilityChanged(bool available);
    // The menu entry and the mini-viewer's close follow whether the desktop has a tray.
    void followTray();
    void showMenuAt(const QPoint& globalPos);

    store::MinivisSettings m_minivisSettings;
    DesktopTrayHandlers m_handlers;
    std::unique_ptr<ui::TrayMenu> m_menu;
    std::unique_ptr<ui::TrayIcon> m_tray; // after the menu: it goes first
    QPointer<ui::Tfminivis> m_minivis;
    QPointer<ui::Tfsobre> m_sobre;
    QString m_hint;
    int m_ticksSinceTrayCheck = 0;
    bool m_mvtray = true;
};

} // namespace tarnivelo::app
