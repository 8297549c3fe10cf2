#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace tarnivelo::rules {
class Clock;
}
namespace tarnivelo::store {
class MessageBoxes;
}
namespace tarnivelo::ui {
class Tfestat;
class Tfresetots;
} // namespace tarnivelo::ui

namespace tarnivelo::app {

class DesktopTray;
class Tfprincipal;

// Everything the program shows or serves around the monitor: it subscribes to the main form's signals, opens
// the windows the monitor asks for, and passes requests back to the form's slots. The form knows none of this.
class DesktopWiring : public QObject {
    Q_OBJECT

public:
    DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock, QObject* parent = nullptr);
    ~DesktopWiring() override;

    // The month-reset prompt while it is open; for tests.
    ui::Tfresetots* resetPrompt() const;
    // The tray icon, its menu and the mini-viewer.
    DesktopTray& tray() const { return *m_tray; }
    // The statistics window: made hidden at start, only shown and hidden until the program ends. Its graphs
    // are also the status server's images.
    ui::Tfestat& statistics() const { return *m_estat; }

public Q_SLOTS:
    // The tray's "&Estatísticas..." and its double click: shows the window (restored when minimised) in front.
    void showStatistics();

private:
    void openResetPrompt();
    void writeStatisticsPicture();
    // The menu's other windows.
    void showLog();
    void showOptions();

    Tfprincipal& m_form;
    store::MessageBoxes& m_boxes;
    const rules::Clock& m_clock;
    QPointer<ui::Tfresetots> m_resetPrompt;
    std::unique_ptr<ui::Tfestat> m_estat;
    // Where the statistics window's picture goes after every speed measurement, for the end-to-end tests
    // (TARNIVELO_STATISTICS_GRAB); empty otherwise.
    QString m_statisticsPicture;
    std::unique_ptr<DesktopTray> m_tray;
};

} // namespace tarnivelo::app
