#pragma once

#include "app/OptionsBridge.h"

#include <QObject>
#include <QPointer>

namespace tarnivelo::rules {
class Clock;
}
namespace tarnivelo::store {
class MessageBoxes;
}
namespace tarnivelo::ui {
class Tfopcoes;
class Tfresetots;
}

namespace tarnivelo::app {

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

public Q_SLOTS:
    // The tray's "&Opções..." and the first run: opens the options dialog, or brings the open one forward.
    void showOptions();
    // The clock setting and the dynamic DNS update, however started, report into the options dialog while it
    // is open (connect the network services' result signals here).
    void clockSettingBegun();
    void clockSettingEnded(bool synced);
    void dynDnsBegun();
    void dynDnsEnded(bool succeeded);

public:
    // The options dialog while it is open.
    ui::Tfopcoes* options() const;
    // What the options dialog asks of the services that the form does not own.
    OptionsBridge::Hooks& optionsHooks() { return m_optionsBridge.hooks(); }

private:
    void openResetPrompt();

    Tfprincipal& m_form;
    store::MessageBoxes& m_boxes;
    const rules::Clock& m_clock;
    QPointer<ui::Tfresetots> m_resetPrompt;
    OptionsBridge m_optionsBridge;
    QPointer<ui::Tfopcoes> m_options;
};

} // namespace tarnivelo::app
