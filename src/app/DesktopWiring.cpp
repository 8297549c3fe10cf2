#include "app/DesktopWiring.h"

#include "app/Tfprincipal.h"
#include "ui/Tfresetots.h"

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock,
                             QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock)
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);
}

DesktopWiring::~DesktopWiring()
{
    delete m_resetPrompt.data();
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
