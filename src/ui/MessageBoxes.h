#pragma once

#include <QString>

#include <functional>

namespace tarnivelo::ui {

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

    // The same boxes kept above every other window, for messages that come unasked from a background job. Seams
    // that show nothing need not tell them apart.
    virtual bool AskYesNoOnTop(const QString& caption, const QString& question) { return AskYesNo(caption, question); }
    virtual void ShowInformationOnTop(const QString& caption, const QString& text) { ShowInformation(caption, text); }
    virtual void ShowErrorOnTop(const QString& caption, const QString& text) { ShowError(caption, text); }

    // An error box that waits for no one: it stays open beside whatever runs, and `closed` is called once the
    // user has dismissed it. Seams that show nothing report it closed at once.
    virtual void ShowErrorAside(const QString& caption, const QString& text, std::function<void()> closed)
    {
        ShowError(caption, text);
        if (closed) {
            closed();
        }
    }
};

} // namespace tarnivelo::ui
