/*
 * Stands in for a person at each message box: the text goes to standard error under a label for
 * its kind, and a question settles its answer before printing, so the entry shows both.
 */
#include "app/ScriptedMessageBoxes.h"

#include <QFile>
#include <QTextStream>

namespace tarnivelo::app {

namespace {

void print(const QString& kind, const QString& caption, const QString& text, const QString& answer = {})
{
    QTextStream err(stderr);
    err << '[' << kind << "] " << caption << ": " << text;
    if (!answer.isEmpty()) {
        err << " -> " << answer;
    }
    err << Qt::endl;
}

} // namespace

ScriptedMessageBoxes::ScriptedMessageBoxes(QString answers) : m_answers(std::move(answers)) {}

bool ScriptedMessageBoxes::answer() const
{
    QString word = m_answers.trimmed();
    if (word != QLatin1String("yes") && word != QLatin1String("no")) {
        QFile file(m_answers);
        // Cleared so that a file that cannot be opened leaves an empty word, which counts as no.
        // "Yes" fails the case-sensitive match, is tried as a path, and gives false when no such
        // file exists.
        word.clear();
        if (file.open(QIODevice::ReadOnly)) {
            word = QString::fromUtf8(file.readLine()).trimmed();
        }
    }
    return word == QLatin1String("yes");
}

bool ScriptedMessageBoxes::AskYesNo(const QString& caption, const QString& question)
{
    const bool yes = answer();
    print(QStringLiteral("pergunta"), caption, question, yes ? QStringLiteral("sim") : QStringLiteral("não"));
    return yes;
}

void ScriptedMessageBoxes::ShowInformation(const QString& caption, const QString& text)
{
    print(QStringLiteral("informação"), caption, text);
}

void ScriptedMessageBoxes::ShowError(const QString& caption, const QString& text)
{
    print(QStringLiteral("erro"), caption, text);
}

} // namespace tarnivelo::app
