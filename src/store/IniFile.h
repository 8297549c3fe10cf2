#pragma once

#include "store/AtomicFile.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnivelo::store {

// The settings file in memory: an INI text in Windows-1252 whose lines are kept as they were read, so a write
// replaces a value in place and leaves every other line alone. Section and key names match without regard to
// case; the first of duplicate keys counts. Nothing reaches the disk before flush().
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }
    // Reads the file afresh; a missing file is an empty one. False only when the file exists but cannot be read.
    bool load();
    // Writes the whole content durably (see AtomicFile). On failure the file keeps its old content and the
    // changes stay pending for the next flush.
    bool flush();
    bool dirty() const { return m_dirty; }
    void setFaultHook(FaultHook hook) { m_fault = std::move(hook); }

    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    qint64 readInt64(const QString& section, const QString& key, qint64 def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    double readFloat(const QString& section, const QString& key, double def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt64(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeFloat(const QString& section, const QString& key, double value);
    void eraseSection(const QString& section);
    void eraseKey(const QString& section, const QString& key);

    // The text the file holds, CR LF line ends, Windows-1252.
    QByteArray serialize() const;
    // Replaces the content by that of a file image; used by load() and by the fuzz target.
    void parse(const QByteArray& content);

    // Floats are written with "." and at most 15 significant digits, without exponent where possible.
    static QString formatFloat(double value);

private:
    struct Line {
        QString text;
        QString section; // for a header: the section's name
        QString key;     // for a key line: the key, trimmed
        QString value;   // for a key line: the value, trimmed
        enum Kind { Other, Header, Key } kind = Other;
    };

    // Index of the section header, or -1.
    qsizetype findSection(const QString& section) const;
    // Index of the key line in the section, or -1.
    qsizetype findKey(const QString& section, const QString& key) const;

    QString m_path;
    std::vector<Line> m_lines;
    bool m_dirty = false;
    FaultHook m_fault;
};

} // namespace tarnivelo::store
