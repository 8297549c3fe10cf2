#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace tarnivelo::rules {
class Clock;
}
namespace tarnivelo::store {
class MessageBoxes;
}
namespace tarnivelo::ui {
class Tfresetots;
}

namespace tarnivelo::app {

class DesktopTray;
class Tfprincipal;

// Everything the program shows or serves around the monitor: it subscribes to the main form's signals, opens
// the windows the monitor asks for, and passes requests back to the form's slots. The form knows none of this.
class DesktopWiring : public QObject {
    Q_OBJECT

public:
    DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock,
                  QObject* parent = nullptr);
    ~DesktopWiring() override;

    // The month-reset prompt while it is open; for tests.
    ui::Tfresetots* resetPrompt() const;
    // The tray icon, its menu and the mini-viewer.
    DesktopTray& tray() const { return *m_tray; }

private:
    void openResetPrompt();
    // The menu's windows (and the tray's double-click).
    void showStatistics();
    void showLog();
    void showOptions();

    Tfprincipal& m_form;
    store::MessageBoxes& m_boxes;
    const rules::Clock& m_clock;
    QPointer<ui::Tfresetots> m_resetPrompt;
    std::unique_ptr<DesktopTray> m_tray;
};

} // namespace tarnivelo::app
