#include "app/DesktopWiring.h"

#include "app/Tfprincipal.h"
#include "ui/Tfresetots.h"
#include "ui/Tfverreg.h"

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock, QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock)
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);
    connect(&m_form, &Tfprincipal::connectionEnded, this, &DesktopWiring::refreshLogViewer);
    connect(&m_form, &Tfprincipal::totalsReset, this, &DesktopWiring::refreshLogViewer);
    connect(&m_form, &Tfprincipal::closed, this, &DesktopWiring::closeLogViewer);
}

DesktopWiring::~DesktopWiring()
{
    closeLogViewer();
    // Without an event loop left to run the deferred delete, the window goes now.
    delete m_logViewer.data();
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

void DesktopWiring::OpenLogViewer()
{
    if (m_logViewer) {
        m_logViewer->Restore();
        return;
    }
    auto* viewer = new ui::Tfverreg(m_form.settingsFile().ini(), m_form.logPath(), m_boxes);
    m_logViewer = viewer;
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

ui::Tfverreg* DesktopWiring::logViewer() const
{
    return m_logViewer.data();
}

void DesktopWiring::refreshLogViewer()
{
    if (m_logViewer) {
        m_logViewer->Actualizar();
    }
}

void DesktopWiring::closeLogViewer()
{
    if (m_logViewer) {
        m_logViewer->close();
    }
}

} // namespace tarnivelo::app
