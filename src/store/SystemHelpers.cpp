/*
 * Lookups in the process's surroundings, the start of outside programs, and the reading of text
 * from disk and from compiled-in resources. The functions stand alone and change no shared state;
 * TempFolder builds on EnvironmentVariable, and RunCommandLine on SplitCommandLine, so a badly
 * quoted command line fails before a process is started. Both readers report a failed open or read
 * as an empty optional, which callers can tell from a text that is merely empty.
 */
#include "store/SystemHelpers.h"

#include "rules/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <array>
#include <cstring>

namespace tarnivelo::store {

QString EnvironmentVariable(const QString& name)
{
    if (name.isEmpty()) {
        return {};
    }
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString TempFolder()
{
    static const std::array<QString, 3> kNames{QStringLiteral("TMPDIR"), QStringLiteral("TMP"), QStringLiteral("TEMP")};
    QString folder = QStringLiteral("/tmp");
    for (const QString& name : kNames) {
        const QString value = EnvironmentVariable(name);
        // A name set to a missing folder or to a plain file is passed over, not taken as an error:
        // with TMPDIR=/gone and TMP=/var/tmp, an existing folder, the result is "/var/tmp/".
        if (!value.isEmpty() && QFileInfo(value).isDir()) {
            folder = value;
            break;
        }
    }
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // cleanPath drops a trailing slash except for the root, so the test keeps "/" from becoming
    // "//".
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder;
}

std::optional<QStringList> SplitCommandLine(const QString& commandLine)
{
    QStringList words;
    QString word;
    // Kept apart from the word's length so that a pair of quotes with nothing inside still counts:
    // a '' b gives three words, the middle one empty.
    bool inWord = false;
    enum { Plain, Single, Double } quote = Plain;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar ch = commandLine.at(i);
        if (quote == Single) {
            if (ch == QLatin1Char('\'')) {
                quote = Plain;
            } else {
                word.append(ch);
            }
        } else if (quote == Double) {
            if (ch == QLatin1Char('"')) {
                quote = Plain;
            } else if (ch == QLatin1Char('\\') && i + 1 < commandLine.size() &&
                       QStringLiteral("\"\\$`").contains(commandLine.at(i + 1))) {
                // The backslash is dropped and the increment steps over the escaped character, so
                // an escaped quote cannot close the string. Before other characters the backslash
                // stays as text.
                word.append(commandLine.at(++i));
            } else {
                word.append(ch);
            }
        } else if (ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n')) {
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
        } else {
            inWord = true;
            if (ch == QLatin1Char('\'')) {
                quote = Single;
            } else if (ch == QLatin1Char('"')) {
                quote = Double;
            } else if (ch == QLatin1Char('\\')) {
                if (i + 1 < commandLine.size()) {
                    word.append(commandLine.at(++i));
                }
            } else {
                word.append(ch);
            }
        }
    }
    if (quote != Plain) {
        return std::nullopt;
    }
    if (inWord) {
        words.append(word);
    }
    return words;
}

bool RunCommandLine(const QString& commandLine, const QString& workingFolder)
{
    const std::optional<QStringList> split = SplitCommandLine(commandLine);
    // A blank command line gives no words and a quoted empty first word gives no program name;
    // neither can be started.
    if (!split || split->isEmpty() || split->first().isEmpty()) {
        return false;
    }
    QStringList words = *split;
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words, workingFolder);
}

std::optional<QString> ReadTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    // readAll hands back what it got before an error, so without this test a partly read file
    // would pass for a whole one.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }

    // Lines end in LF or CR LF; they are joined again with CR LF and no break after the last one.
    QByteArray joined;
    joined.reserve(content.size() + content.size() / 32);
    const char* p = content.constData();
    const char* const end = p + content.size();
    bool first = true;
    while (p < end) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* lineEnd = nl != nullptr ? nl : end;
        const char* next = nl != nullptr ? nl + 1 : end;
        if (lineEnd > p && lineEnd[-1] == '\r') {
            --lineEnd;
        }
        // The break goes before each line but the first, so "a\nb\n" becomes "a", CR LF, "b",
        // without a closing break.
        if (!first) {
            joined.append("\r\n", 2);
        }
        joined.append(p, lineEnd - p);
        first = false;
        p = next;
    }
    return rules::Cp1252::decode(joined);
}

std::optional<QString> ReadResourceText(const QString& name)
{
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return rules::Cp1252::decode(content);
}

} // namespace tarnivelo::store
