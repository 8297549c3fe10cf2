#include "app/DesktopWiring.h"

#include "app/Tfprincipal.h"
#include "net/NetServices.h"
#include "ui/Tfresetots.h"

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock, QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock)
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);

    m_net = std::make_unique<net::NetServices>(m_form.dataFolder(), net::NetServices::seamsFromEnvironment());
    // After the start programs: the clock setting, then the dynamic DNS update, each when switched on.
    connect(&m_form, &Tfprincipal::connectionUp, m_net.get(), [this] { m_net->connectionUp(m_form.settings()); });
    // A new public address means the line was reconnected: the connection in progress ends here.
    connect(m_net.get(), &net::NetServices::publicAddressChanged, &m_form, &Tfprincipal::EndConnection);
    m_form.setPublicAddress([net = m_net.get()] { return net->publicAddress(); });
}

DesktopWiring::~DesktopWiring()
{
    // The form may outlive the wiring by a moment at exit; it must not ask a watch that is gone.
    m_form.setPublicAddress({});
    delete m_resetPrompt.data();
}

void DesktopWiring::formCreated()
{
    m_net->applyWatch(m_form.settings().top.detrecon);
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
