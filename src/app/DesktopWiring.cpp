#include "app/DesktopWiring.h"

#include "app/Tfprincipal.h"
#include "ui/Tfopcoes.h"
#include "ui/Tfresetots.h"

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock,
                             QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock), m_optionsBridge(form)
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);
    // Before the form's "Por favor reveja as opções.", so the dialog is there to review.
    connect(&m_form, &Tfprincipal::firstRunDue, this, &DesktopWiring::showOptions);
}

DesktopWiring::~DesktopWiring()
{
    // The dialog acts through the bridge, which goes with the wiring.
    delete m_options.data();
    delete m_resetPrompt.data();
}

ui::Tfresetots* DesktopWiring::resetPrompt() const
{
    return m_resetPrompt.data();
}

void DesktopWiring::showOptions()
{
    m_options = ui::Tfopcoes::Open(m_optionsBridge, m_boxes);
}

void DesktopWiring::clockSettingBegun()
{
    if (m_options) {
        m_options->clockSettingBegun();
    }
}

void DesktopWiring::clockSettingEnded(bool synced)
{
    if (m_options) {
        m_options->clockSettingEnded(synced);
    }
}

void DesktopWiring::dynDnsBegun()
{
    if (m_options) {
        m_options->dynDnsBegun();
    }
}

void DesktopWiring::dynDnsEnded(bool succeeded)
{
    if (m_options) {
        m_options->dynDnsEnded(succeeded);
    }
}

ui::Tfopcoes* DesktopWiring::options() const
{
    return m_options.data();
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
