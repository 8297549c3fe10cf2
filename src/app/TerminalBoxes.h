#pragma once

#include "ui/MessageBoxes.h"

#include <cstdio>

namespace tarnivelo::app {

// Message boxes for a verb run where there is no desktop: texts go to standard error, and a question is asked on
// the terminal when standard input is one. Without a terminal to answer, every question is answered "Não".
class TerminalBoxes : public ui::MessageBoxes {
public:
    explicit TerminalBoxes(std::FILE* in = stdin, std::FILE* out = stderr) : m_in(in), m_out(out) {}

    bool AskYesNo(const QString& caption, const QString& question) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    void ShowError(const QString& caption, const QString& text) override;

    // Said instead of a question that nobody can answer.
    static QString NoAnswerText();

private:
    void say(const QString& text);

    std::FILE* m_in;
    std::FILE* m_out;
};

} // namespace tarnivelo::app
