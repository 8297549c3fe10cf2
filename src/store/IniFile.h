#pragma once

#include "store/AtomicFile.h"
#include "store/WriteHealth.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnivelo::store {

// The settings file in memory: an INI text in Windows-1252 whose lines are kept as they were read, so a write
// replaces a value in place and leaves every other line alone. Section and key names match without regard to
// case; the first of duplicate keys counts, and the blocks of a section named twice read as one. Nothing reaches
// the disk before flush().
// Lines end in CR LF when written; on reading, CR LF, LF and a bare CR all end a line. Keys and values are read
// trimmed of blanks; a line without "=" is kept but is no key, and lines before the first header belong to no
// section. A value is always written on one line: line breaks inside it become blanks.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }
    // Reads the file afresh; a missing file is an empty one. False only when the file exists but cannot be read.
    // A UTF-8 byte-order mark that an editor put at the start is read as if it were not there.
    [[nodiscard]] bool load();
    // Writes the whole content durably (see AtomicFile). On failure the file keeps its old content and the
    // changes stay pending for the next flush; the failure and the recovery are told to the health watcher.
    [[nodiscard]] bool flush();
    bool dirty() const { return m_dirty; }
    void setFaultHook(FaultHook hook) { m_fault = std::move(hook); }
    void setHealth(std::shared_ptr<WriteHealth> health) { m_health = std::move(health); }

    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    qint64 readInt64(const QString& section, const QString& key, qint64 def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    double readFloat(const QString& section, const QString& key, double def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt64(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeFloat(const QString& section, const QString& key, double value);
    // Removes the header and lines of every block of the section.
    void eraseSection(const QString& section);
    // Removes every line of the key in the section, so a duplicate further down does not come to light.
    void eraseKey(const QString& section, const QString& key);
    // The names of the section's key lines, in file order, duplicates included.
    QStringList keys(const QString& section) const;

    // A window's own keys (its place, size, columns) in a section of its own: an integer that is missing, does
    // not convert or does not fit an int reads as the default.
    int readWindowInt(const QString& section, const QString& key, int def) const;
    // Writes a window's keys (int, bool, double or text values) and flushes once.
    [[nodiscard]] bool writeWindowKeys(const QString& section,
                                       std::initializer_list<std::pair<QString, QVariant>> keys);

    // The text the file holds, CR LF line ends, Windows-1252.
    QByteArray serialize() const;
    // Replaces the content by that of a file image; used by load() and by the fuzz target.
    void parse(const QByteArray& content);

    // Floats are written with "." and at most 15 significant digits, without exponent where possible.
    static QString formatFloat(double value);

private:
    struct Line {
        QString text; // as read or written, without its line end
        enum Kind { Other, Header, Key } kind = Other;
        QString name;  // a header's section or a key line's key, trimmed
        QString value; // a key line's value, trimmed
    };
    static Line makeLine(QString text);
    // The name as it is compared: each UTF-16 unit in lower case, so the file's names and the program's match the
    // same way.
    static QString fold(const QString& name);

    // Lookups go through two hashes, built from the lines when first needed, kept up to date as keys are added,
    // and built afresh after lines are removed.
    void ensureIndex() const;
    // The line of the key in the section, or -1.
    qsizetype findKey(const QString& section, const QString& key) const;
    const QString* find(const QString& section, const QString& key) const;
    // Puts a key line at `at`, its section and key named as folded.
    void insertKeyLine(qsizetype at, Line line, const QString& section, const QString& key);
    // Which lines belong to the section: every block of it, headers included.
    std::vector<bool> linesOf(const QString& section) const;
    void eraseLines(const std::vector<bool>& doomed);

    QString m_path;
    std::vector<Line> m_lines;
    bool m_dirty = false;
    // The file exists but could not be read: writing it would replace what we never saw.
    bool m_unreadable = false;
    int m_readError = 0;
    FaultHook m_fault;
    std::shared_ptr<WriteHealth> m_health;

    mutable bool m_indexed = false;
    // By folded name, where a new key of the section goes after: the last key line of its first block, or its
    // first header.
    mutable QHash<QString, qsizetype> m_sections;
    // By folded section and key name, the key's first line.
    mutable QHash<std::pair<QString, QString>, qsizetype> m_keys;
};

} // namespace tarnivelo::store
