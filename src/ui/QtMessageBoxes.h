/*
 * Implements the message box interface with QMessageBox: blocking questions and notices, each but
 * the warning also in a form that stays on top, and one error box that does not block its caller.
 */
#pragma once

#include "ui/MessageBoxes.h"

#include <QPointer>

#include <vector>

class QMessageBox;

namespace tarnivelo::ui {

class QtMessageBoxes : public MessageBoxes {
public:
    QtMessageBoxes() = default;
    // Boxes shown aside and still open go with the object, before the application does.
    ~QtMessageBoxes() override;
    QtMessageBoxes(const QtMessageBoxes&) = delete;
    QtMessageBoxes& operator=(const QtMessageBoxes&) = delete;

    bool AskYesNo(const QString& caption, const QString& question) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    void ShowError(const QString& caption, const QString& text) override;
    void ShowWarning(const QString& caption, const QString& text) override;
    bool AskYesNoOnTop(const QString& caption, const QString& question) override;
    void ShowInformationOnTop(const QString& caption, const QString& text) override;
    void ShowErrorOnTop(const QString& caption, const QString& text) override;
    void ShowErrorAside(const QString& caption, const QString& text, std::function<void()> closed) override;

private:
    // Guarded pointers, since a closed box deletes itself: its entry then turns null, and the
    // destructor deletes only those that are left.
    std::vector<QPointer<QMessageBox>> m_aside;
};

} // namespace tarnivelo::ui
