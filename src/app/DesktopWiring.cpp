#include "app/DesktopWiring.h"

#include "app/DesktopTray.h"
#include "app/Tfprincipal.h"
#include "ui/Tfestat.h"
#include "ui/Tfresetots.h"

#include <QSaveFile>
#include <QTimer>
#include <QtGlobal>

namespace tarnivelo::app {

DesktopWiring::DesktopWiring(Tfprincipal& form, store::MessageBoxes& boxes, const rules::Clock& clock, QObject* parent)
    : QObject(parent), m_form(form), m_boxes(boxes), m_clock(clock), m_estat(std::make_unique<ui::Tfestat>())
{
    connect(&m_form, &Tfprincipal::resetPromptDue, this, &DesktopWiring::openResetPrompt);

    // The window's figures are refreshed only while it is shown; while hidden it keeps the tick for its next
    // showing. Its graphs move on every measurement, shown or not.
    connect(&m_form, &Tfprincipal::tickDone, m_estat.get(), [this](const rules::TickSnapshot& snapshot) {
        if (m_estat->isVisible()) {
            m_estat->Actualizar(snapshot);
        } else {
            m_estat->remember(snapshot);
        }
    });
    connect(&m_form, &Tfprincipal::speedMeasured, m_estat.get(), &ui::Tfestat::ActualizarVel);

    m_statisticsPicture = qEnvironmentVariable("TARNIVELO_STATISTICS_GRAB");
    if (!m_statisticsPicture.isEmpty()) {
        connect(&m_form, &Tfprincipal::speedMeasured, this, &DesktopWiring::writeStatisticsPicture);
        showStatistics();
    }
    // The tray icon exists from the form's creation to its end.
    DesktopTrayHandlers handlers;
    handlers.showStatistics = [this] { showStatistics(); };
    handlers.showLog = [this] { showLog(); };
    handlers.showOptions = [this] { showOptions(); };
    handlers.close = [this] { m_form.Close(); };
    m_tray = std::make_unique<DesktopTray>(m_form.settingsFile().ini(), std::move(handlers));
    DesktopTray* tray = m_tray.get();
    connect(&m_form, &Tfprincipal::tickDone, tray, &DesktopTray::UpdateHint);
    connect(&m_form, &Tfprincipal::speedMeasured, tray, &DesktopTray::DrawTraySpeedMeter);
    connect(&m_form, &Tfprincipal::connectionEnded, tray, [tray] { tray->ShowIdle(); });
    // At the end of the form's start, once the settings are read: the mini-viewer comes back if it was open
    // at the last exit, or opens where the desktop has no tray.
    QTimer::singleShot(0, tray, &DesktopTray::OpenAtStart);
}

DesktopWiring::~DesktopWiring()
{
    delete m_resetPrompt.data();
    // The mini-viewer keeps its place in the settings file, which goes with the form.
    m_tray.reset();
}

void DesktopWiring::showLog()
{
    // The log viewer is not built yet: nothing to open.
}

void DesktopWiring::showOptions()
{
    // The options dialog is not built yet: nothing to open.
}

void DesktopWiring::showStatistics()
{
    if (m_estat->isMinimized()) {
        m_estat->showNormal();
    }
    m_estat->show();
    m_estat->raise();
    m_estat->activateWindow();
}

void DesktopWiring::writeStatisticsPicture()
{
    QSaveFile file(m_statisticsPicture);
    if (file.open(QIODevice::WriteOnly) && m_estat->grab().save(&file, "PNG")) {
        file.commit();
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
