/*
 * Shows message boxes in two ways. The blocking calls build a box on the stack and wait in `exec`,
 * so the caller goes on only once the user has answered. ShowErrorAside instead returns at once:
 * its box lives on the heap, reports through a callback and is tracked in `m_aside` until it
 * closes or the destructor removes it.
 */
#include "ui/QtMessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace tarnivelo::ui {

namespace {

void keepOnTop(QMessageBox& box, bool onTop)
{
    // Must come before `exec`: changing a window flag hides a widget already on screen.
    if (onTop) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
}

bool askYesNo(const QString& caption, const QString& question, bool onTop)
{
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No);
    keepOnTop(box, onTop);
    // The translation names the buttons too; set here so a missing translation file cannot leave them in English.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    box.setDefaultButton(QMessageBox::Yes);
    // No is the only button with a rejecting role, so Escape or closing the window gives false.
    return box.exec() == QMessageBox::Yes;
}

void show(QMessageBox::Icon icon, const QString& caption, const QString& text, bool onTop)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    keepOnTop(box, onTop);
    box.exec();
}

} // namespace

bool QtMessageBoxes::AskYesNo(const QString& caption, const QString& question)
{
    return askYesNo(caption, question, false);
}

void QtMessageBoxes::ShowInformation(const QString& caption, const QString& text)
{
    show(QMessageBox::Information, caption, text, false);
}

void QtMessageBoxes::ShowError(const QString& caption, const QString& text)
{
    show(QMessageBox::Critical, caption, text, false);
}

bool QtMessageBoxes::AskYesNoOnTop(const QString& caption, const QString& question)
{
    return askYesNo(caption, question, true);
}

void QtMessageBoxes::ShowInformationOnTop(const QString& caption, const QString& text)
{
    show(QMessageBox::Information, caption, text, true);
}

void QtMessageBoxes::ShowErrorOnTop(const QString& caption, const QString& text)
{
    show(QMessageBox::Critical, caption, text, true);
}

void QtMessageBoxes::ShowWarning(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
    box.exec();
}

QtMessageBoxes::~QtMessageBoxes()
{
    for (const QPointer<QMessageBox>& box : m_aside) {
        if (box) {
            // Cut first, so that deleting a box still open cannot run its `closed` callback.
            box->disconnect();
            delete box.data();
        }
    }
}

void QtMessageBoxes::ShowErrorAside(const QString& caption, const QString& text, std::function<void()> closed)
{
    // Boxes closed since the last call have deleted themselves and left null pointers; dropping
    // them here keeps the list from growing with each error.
    std::erase_if(m_aside, [](const QPointer<QMessageBox>& box) { return box.isNull(); });
    auto* box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    m_aside.emplace_back(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
        if (closed) {
            closed();
        }
    });
    box->show();
}

} // namespace tarnivelo::ui
