/*
 * Writes each box to m_out and reads a question's reply from m_in, where only "s" or "sim", in
 * either case, gives yes.
 */
#include "app/TerminalBoxes.h"

#include <unistd.h>

namespace tarnivelo::app {

void TerminalBoxes::say(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_out);
    // The "[s/N] " prompt has no line end, so without this flush a buffered stream could hold it
    // back while fgets waits.
    std::fflush(m_out);
}

QString TerminalBoxes::NoAnswerText()
{
    return QStringLiteral("(sem terminal para responder: Não)");
}

bool TerminalBoxes::AskYesNo(const QString& caption, const QString& question)
{
    say(caption + QStringLiteral(": ") + question + QLatin1Char('\n'));
    if (!::isatty(::fileno(m_in))) {
        say(NoAnswerText() + QLatin1Char('\n'));
        return false;
    }
    say(QStringLiteral("[s/N] "));
    char line[64] = {};
    if (!std::fgets(line, sizeof line, m_in)) {
        return false;
    }
    // Trimming drops the line end that fgets keeps: "Sim\n" becomes "sim" and gives yes, while a
    // bare Enter becomes empty and gives no.
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("s") || answer == QLatin1String("sim");
}

void TerminalBoxes::ShowInformation(const QString& caption, const QString& text)
{
    say(caption + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

void TerminalBoxes::ShowError(const QString& caption, const QString& text)
{
    say(caption + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

} // namespace tarnivelo::app
