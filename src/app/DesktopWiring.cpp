#include "app/DesktopWiring.h"

#include "app/Tfprincipal.h"
#include "net/thttpsrv.h"
#include "rules/MonitorSnapshot.h"
#include "ui/Tfresetots.h"

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock, QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock)
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);
    connect(&m_form, &Tfprincipal::tickDone, this, &DesktopWiring::onTick);
}

DesktopWiring::~DesktopWiring()
{
    delete m_resetPrompt.data();
    m_http.reset();
}

void DesktopWiring::ApplyHttpSettings(const rules::Options& top)
{
    m_httpApplied = true;
    if (!top.activhttp) {
        m_http.reset();
        return;
    }
    if (!m_http) {
        // The statistics window's graphs are handed in when it exists; until then the images are blank.
        m_http = std::make_unique<net::thttpsrv>(m_form.dataFolder());
    }
    m_http->setPassword(top.httppwd);
    m_http->StartServer(top.httpport);
}

void DesktopWiring::onTick(const rules::TickSnapshot& snapshot)
{
    // The settings are loaded by the form's creation, before its first tick: the server starts from those.
    if (!m_httpApplied) {
        ApplyHttpSettings(snapshot.settings.top);
    }
    if (m_http) {
        m_http->setSnapshot(snapshot);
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
