/*
 * Shows a transfer's progress and passes on the user's wish to stop it, without stopping the
 * transfer itself. The button, Escape and the title bar's close button all lead to bcancelarClick,
 * which emits cancelRequested once.
 */
#include "ui/Tfupdate.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <limits>

namespace tarnivelo::ui {

Tfupdate::Tfupdate(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setModal(false);
    setWindowTitle(QStringLiteral("Tarnivelo"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(337, 106);

    m_label1 = new QLabel(QStringLiteral("A descarregar..."), this);
    m_label1->setAlignment(Qt::AlignCenter);
    m_label1->setGeometry(16, 16, 305, 13);

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setGeometry(16, 40, 305, 16);
    m_progressBar1->setTextVisible(false);
    // A range of 0 to 0 makes the bar a busy indicator until a total is known.
    m_progressBar1->setRange(0, 0);

    m_bcancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    m_bcancelar->setGeometry(132, 68, 73, 25);
    m_bcancelar->setDefault(true);
    connect(m_bcancelar, &QPushButton::clicked, this, &Tfupdate::bcancelarClick);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void Tfupdate::setProgress(qint64 received, qint64 total)
{
    if (total < 0) {
        m_progressBar1->setRange(0, 0);
        return;
    }
    // The bar counts in int: very large installers are shown in coarser steps.
    int shift = 0;
    // A total of 5000000000 needs a shift of 2, giving 1250000000; the received count is shifted
    // alike, so the proportion holds.
    while ((total >> shift) > std::numeric_limits<int>::max()) {
        ++shift;
    }
    m_progressBar1->setRange(0, static_cast<int>(total >> shift));
    m_progressBar1->setValue(static_cast<int>(std::min(received, total) >> shift));
}

void Tfupdate::bcancelarClick()
{
    if (!m_cancelled) {
        // Set before the signal, so a slot that asks cancelled() already gets true.
        m_cancelled = true;
        Q_EMIT cancelRequested();
    }
}

void Tfupdate::reject()
{
    bcancelarClick();
}

void Tfupdate::closeEvent(QCloseEvent* event)
{
    // Spontaneous means that the window system asked for the close.
    if (event->spontaneous()) {
        bcancelarClick();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace tarnivelo::ui
