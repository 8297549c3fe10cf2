/*
 * Lets tests run without a user by answering yes/no questions from a preset value, and gives them
 * writable copies of fixture files.
 */
#pragma once

#include "ui/MessageBoxes.h"

#include <QFile>
#include <QString>

#include <vector>

namespace tarnivelo::ui::testing {

// Answers every question with `answer` and keeps what was asked.
class AnsweringBoxes : public ui::MessageBoxes {
public:
    bool AskYesNo(const QString& caption, const QString& question) override
    {
        // Caption "A" and question "B" are kept as "A|B".
        asked.push_back(caption + QLatin1Char('|') + question);
        return answer;
    }
    void ShowInformation(const QString&, const QString&) override {}
    void ShowError(const QString&, const QString&) override {}

    bool answer = false;
    std::vector<QString> asked;
};

inline QString fixture(const char* name)
{
    return QStringLiteral(TARNIVELO_TEST_DATA "/") + QLatin1String(name);
}

inline bool copyFixture(const char* name, const QString& to)
{
    // QFile::copy won't overwrite, so an earlier copy must go first.
    QFile::remove(to);
    // The copy inherits the fixture's permissions, which may be read-only.
    return QFile::copy(fixture(name), to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace tarnivelo::ui::testing
