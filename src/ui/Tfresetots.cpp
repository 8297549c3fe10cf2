/*
 * Asks a yes/no question in a modeless dialog and answers yes by itself when the time runs out.
 * The first show notes the start time and starts a one-second timer; a tick works out the seconds
 * left from the clock and, at zero, calls the yes button's slot. The buttons, the timer and the
 * closing of the dialog share m_done, which lets the reset callback run at most once.
 */
#include "ui/Tfresetots.h"

#include "rules/Clock.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace tarnivelo::ui {

Tfresetots::Tfresetots(const rules::Clock& clock, std::function<void()> resetTotals, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), m_clock(clock),
      m_resetTotals(std::move(resetTotals))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Tarnivelo"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(365, 82);

    auto* panel1 = new QWidget(this);
    panel1->setGeometry(0, 0, 365, 41);

    m_template = QStringLiteral("Está na altura de reinicializar totais, deseja faze-lo agora?\n"
                                "Os totais serão reinicializados automaticamente dentro de %s segundos.");
    m_label1 = new QLabel(m_template, panel1);
    m_label1->setGeometry(8, 8, 349, 26);

    m_bsim = new QPushButton(QStringLiteral("&Sim"), this);
    m_bsim->setGeometry(120, 48, 57, 25);
    m_bsim->setDefault(true);
    m_bnao = new QPushButton(QStringLiteral("&Não"), this);
    m_bnao->setGeometry(184, 48, 57, 25);

    m_timer1 = new QTimer(this);
    m_timer1->setInterval(1000);

    connect(m_bsim, &QPushButton::clicked, this, &Tfresetots::bsimClick);
    connect(m_bnao, &QPushButton::clicked, this, &Tfresetots::bnaoClick);
    connect(m_timer1, &QTimer::timeout, this, &Tfresetots::Timer1Timer);
}

void Tfresetots::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_openedMs >= 0) {
        return;
    }
    m_openedMs = m_clock.monitorMs();
    m_timer1->start();
    // The timer's own first tick comes a second later; until then the label would show the raw %s.
    Timer1Timer();
}

void Tfresetots::Timer1Timer()
{
    if (m_openedMs < 0 || m_done) {
        return;
    }
    // Rounded, so a timer that fires a little early or late still shows each second once.
    const qint64 elapsed = (m_clock.monitorMs() - m_openedMs + 500) / 1000;
    // At 1600 ms, (1600 + 500) / 1000 gives 2 and the label shows 28.
    m_countdown = static_cast<int>(std::clamp<qint64>(30 - elapsed, 0, 30));
    m_label1->setText(QString(m_template).replace(QStringLiteral("%s"), QString::number(m_countdown)));
    if (m_countdown <= 0) {
        bsimClick();
    }
}

void Tfresetots::bsimClick()
{
    // A click and the last second of the countdown can meet; the month is reset once.
    if (!m_done) {
        // Set before the callback, so a click or tick that arrives while it runs cannot start a
        // second reset.
        m_done = true;
        m_timer1->stop();
        if (m_resetTotals) {
            m_resetTotals();
        }
    }
    close();
}

void Tfresetots::bnaoClick()
{
    m_done = true;
    close();
}

void Tfresetots::done(int result)
{
    // Escape gets here without passing either button's slot.
    m_done = true;
    m_timer1->stop();
    QDialog::done(result);
}

} // namespace tarnivelo::ui
