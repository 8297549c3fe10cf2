#pragma once

#include <QString>

namespace tarnivelo::store {

// Every message box the program shows goes through this, so tests can answer them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Question icon, buttons "Sim" and "Não"; true for "Sim".
    virtual bool AskYesNo(const QString& caption, const QString& question) = 0;
    virtual void ShowInformation(const QString& caption, const QString& text) = 0;
    virtual void ShowError(const QString& caption, const QString& text) = 0;
    // Warning icon, button "OK". Boxes that draw no icons may show it as an error.
    virtual void ShowWarning(const QString& caption, const QString& text) { ShowError(caption, text); }
};

} // namespace tarnivelo::store
