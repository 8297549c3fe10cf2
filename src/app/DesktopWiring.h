#pragma once

#include <QObject>
#include <QPointer>

namespace tarnivelo::rules {
class Clock;
}
namespace tarnivelo::store {
class MessageBoxes;
}
namespace tarnivelo::ui {
class Tfresetots;
class Tfverreg;
} // namespace tarnivelo::ui

namespace tarnivelo::app {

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

    // "&Ver registo..." of the tray menu: opens the log viewer, or brings the open one back to its normal size
    // and to the front. There is never more than one.
    void OpenLogViewer();
    // The log viewer while it is open.
    ui::Tfverreg* logViewer() const;

private:
    void openResetPrompt();
    // A line was appended to the log.
    void refreshLogViewer();
    // The viewer keeps its size and columns in the form's settings file, so it closes before the form goes.
    void closeLogViewer();

    Tfprincipal& m_form;
    store::MessageBoxes& m_boxes;
    const rules::Clock& m_clock;
    QPointer<ui::Tfresetots> m_resetPrompt;
    QPointer<ui::Tfverreg> m_logViewer;
};

} // namespace tarnivelo::app
