#include "app/DesktopWiring.h"

#include "app/Tfprincipal.h"
#include "net/DailyUpdateCheck.h"
#include "ui/Tfresetots.h"
#include "ui/Tfupdate.h"

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock,
                             QObject* parent)
    : DesktopWiring(form, boxes, clock, net::UpdateService::buildSeams(), parent)
{
}

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock,
                             net::UpdateService::Seams updateSeams, QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock),
      m_updates(std::make_unique<net::UpdateService>(boxes, std::move(updateSeams)))
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);

    // The settings are loaded after the wiring is made: the last check's date is asked for at the first tick.
    QPointer<Tfprincipal> source(&m_form);
    m_dailyCheck = std::make_unique<net::DailyUpdateCheck>(m_form.settingsFile().ini(), *m_updates, [source] {
        return source ? source->uactcheck() : 0.0;
    });
    connect(&m_form, &Tfprincipal::tickDone, this,
            [this](const rules::TickSnapshot& snapshot) { m_dailyCheck->onTick(snapshot); });
    connect(m_updates.get(), &net::UpdateService::downloadStarted, this, &DesktopWiring::openUpdateDialog);
    connect(m_updates.get(), &net::UpdateService::downloadEnded, this, &DesktopWiring::closeUpdateDialog);
}

DesktopWiring::~DesktopWiring()
{
    delete m_resetPrompt.data();
    delete m_updateDialog.data();
}

ui::Tfupdate* DesktopWiring::updateDialog() const
{
    return m_updateDialog.data();
}

void DesktopWiring::openUpdateDialog()
{
    // Without an owner: a window of its own with its own task-bar entry.
    auto* dialog = new ui::Tfupdate();
    m_updateDialog = dialog;
    connect(m_updates.get(), &net::UpdateService::downloadProgress, dialog, &ui::Tfupdate::setProgress);
    connect(dialog, &ui::Tfupdate::cancelRequested, m_updates.get(), &net::UpdateService::cancelDownload);
    dialog->show();
}

void DesktopWiring::closeUpdateDialog()
{
    if (m_updateDialog) {
        m_updateDialog->hide();
        m_updateDialog->deleteLater();
        m_updateDialog.clear();
    }
}

ui::Tfresetots* DesktopWiring::resetPrompt() const
{
    return m_resetPrompt.data();
}

void DesktopWiring::openResetPrompt()
{
    // The prompt may outlive the form by a moment at exit; the pointer keeps its answer from reaching a form
    // that is gone.
    QPointer<Tfprincipal> form(&m_form);
    auto* prompt = new ui::Tfresetots(m_clock, [form] {
        if (form) {
            form->ResetTotals();
        }
    });
    m_resetPrompt = prompt;
    prompt->show();
}

} // namespace tarnivelo::app
