#pragma once

#include "net/UpdateService.h"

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
class Tfupdate;
}
namespace tarnivelo::net {
class DailyUpdateCheck;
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
    // Tests give the update check a server and a key of their own.
    DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock,
                  net::UpdateService::Seams updateSeams, QObject* parent = nullptr);
    ~DesktopWiring() override;

    // The month-reset prompt while it is open; for tests.
    ui::Tfresetots* resetPrompt() const;
    // The update check ("&Verificar agora" calls StartUpdateCheck(true)).
    net::UpdateService& updates() { return *m_updates; }
    // The download's progress dialog while it is open; for tests.
    ui::Tfupdate* updateDialog() const;

private:
    void openResetPrompt();
    void openUpdateDialog();
    void closeUpdateDialog();

    Tfprincipal& m_form;
    store::MessageBoxes& m_boxes;
    const rules::Clock& m_clock;
    QPointer<ui::Tfresetots> m_resetPrompt;
    std::unique_ptr<net::UpdateService> m_updates;
    std::unique_ptr<net::DailyUpdateCheck> m_dailyCheck;
    QPointer<ui::Tfupdate> m_updateDialog;
};

} // namespace tarnivelo::app
