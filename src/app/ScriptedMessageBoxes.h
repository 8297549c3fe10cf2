#pragma once

#include "ui/MessageBoxes.h"

#include <QString>

namespace tarnivelo::app {

// Message boxes that never wait for a person: each box is written to standard error, and questions take their
// answer from `answers`: "yes" or "no", or else the path of a file whose first line says "yes" or "no", read
// afresh at every question so the answer can change while the program runs. Anything else answers no.
class ScriptedMessageBoxes : public ui::MessageBoxes {
public:
    explicit ScriptedMessageBoxes(QString answers);

    bool AskYesNo(const QString& caption, const QString& question) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    void ShowError(const QString& caption, const QString& text) override;

private:
    bool answer() const;

    QString m_answers;
};

} // namespace tarnivelo::app
