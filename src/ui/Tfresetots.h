#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace tarnivelo::rules {
class Clock;
}

namespace tarnivelo::ui {

// The month-reset prompt: counts down 30 seconds and resets the totals unless the user answers "Não" first.
// Modeless, so the monitor keeps running while it is shown; it frees itself when closed. The countdown follows
// the monitor clock from the moment the prompt first opens, so hiding and showing it again does not restart it.
class Tfresetots : public QDialog {
    Q_OBJECT

public:
    Tfresetots(const rules::Clock& clock, std::function<void()> resetTotals, QWidget* parent = nullptr);

    QLabel* Label1() const { return m_label1; }
    QPushButton* bsim() const { return m_bsim; }
    QPushButton* bnao() const { return m_bnao; }
    int countdown() const { return m_countdown; }

public Q_SLOTS:
    void Timer1Timer();
    void bsimClick();
    void bnaoClick();

public:
    // Escape and every other way out of the dialog end the countdown without a reset.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const rules::Clock& m_clock;
    std::function<void()> m_resetTotals;
    QString m_template;
    QLabel* m_label1 = nullptr;
    QPushButton* m_bsim = nullptr;
    QPushButton* m_bnao = nullptr;
    QTimer* m_timer1 = nullptr;
    int m_countdown = 30;
    qint64 m_openedMs = -1; // monitor clock when the prompt first showed
    bool m_done = false;
};

} // namespace tarnivelo::ui
