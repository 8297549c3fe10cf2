#pragma once

#include "ui/MessageBoxes.h"

namespace tarnivelo::ui {

class QtMessageBoxes : public MessageBoxes {
public:
    bool AskYesNo(const QString& caption, const QString& question) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    void ShowError(const QString& caption, const QString& text) override;
    void ShowWarning(const QString& caption, const QString& text) override;
    bool AskYesNoOnTop(const QString& caption, const QString& question) override;
    void ShowInformationOnTop(const QString& caption, const QString& text) override;
    void ShowErrorOnTop(const QString& caption, const QString& text) override;
};

} // namespace tarnivelo::ui
