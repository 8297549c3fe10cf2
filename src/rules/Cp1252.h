#pragma once

#include <QByteArray>
#include <QString>

namespace tarnivelo::rules {

// Every file the program reads or writes is Windows-1252 at the boundary; inside, texts are QStrings.
class Cp1252 {
public:
    static QString decode(const QByteArray& bytes);
    static QString decode(const char* data, qsizetype size);
    // A character Windows-1252 cannot hold is written as "?".
    static QByteArray encode(const QString& text);
    // The same, appended to `out`.
    static void encodeTo(QStringView text, QByteArray& out);
    // Whether `text` comes back as it is from a file: no character of it would be written as "?".
    static bool holds(QStringView text);
};

} // namespace tarnivelo::rules
