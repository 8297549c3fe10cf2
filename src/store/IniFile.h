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
// case; the first of duplicate keys counts. Nothing reaches the disk before flush().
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
    void eraseSection(const QString& section);
    // Removes every line of the key in the section, so a duplicate further down does not come to light.
    void eraseKey(const QString& section, const QString& key);
    // Makes room for lines to come, such as the keys a save adds to a file that lacks them.
    void reserveLines(qsizetype more);
    // The names of the section's key lines, in file order, duplicates included.
    QStringList keys(const QString& section) const;
    // Calls f(key, value) for each key line of the section, in file order, duplicates included; the views are
    // valid until the next change.
    template <typename F> void forEachKey(const QString& section, F f) const
    {
        forEachKeyLine(section, [&](qsizetype, const Line& line) { f(keyOf(line), valueOf(line)); });
    }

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
        qsizetype begin = 0; // where the line's text lies in m_text, without its line end
        qsizetype size = 0;
        QString section; // for a header: the section's name
        // For a key line: where its key and its value, both trimmed, lie in the line.
        qsizetype keyBegin = 0;
        qsizetype keySize = 0;
        qsizetype valueBegin = 0;
        qsizetype valueSize = 0;
        enum Kind { Other, Header, Key } kind = Other;
        qsizetype next = -1; // the slot of the line that follows in the file, or -1
    };
    QStringView textOf(const Line& line) const { return QStringView(m_text).sliced(line.begin, line.size); }
    QStringView keyOf(const Line& line) const
    {
        return QStringView(m_text).sliced(line.begin + line.keyBegin, line.keySize);
    }
    QStringView valueOf(const Line& line) const
    {
        return QStringView(m_text).sliced(line.begin + line.valueBegin, line.valueSize);
    }

    // Slot of the key line in the section, or -1.
    qsizetype findKey(const QString& section, const QString& key) const;
    // The value of the key, valid until the next change.
    std::optional<QStringView> view(const QString& section, const QString& key) const;

    // The line whose text lies at [at, at + size) of m_text.
    Line makeLine(qsizetype at, qsizetype size) const;
    // Appends the parts to m_text as the text of a new line.
    template <typename... Parts> Line addLine(const Parts&... parts);
    void dropText(const Line& line);
    void compactText();
    // Names match without regard to case, one UTF-16 unit at a time, the same way for the file's names and the
    // program's; nothing is copied to compare or hash them.
    static bool sameName(QStringView a, QStringView b);
    static std::size_t nameHash(QStringView name);
    static std::size_t keyHash(qsizetype section, QStringView name);
    // Calls f(slot, line) for each key line of the section, in file order, duplicates included.
    template <typename F> void forEachKeyLine(const QString& section, F f) const
    {
        bool inTarget = false;
        forEachLine([&](qsizetype i) {
            const Line& line = m_lines[static_cast<std::size_t>(i)];
            if (line.kind == Line::Header) {
                inTarget = sameName(line.section, section);
            } else if (inTarget && line.kind == Line::Key) {
                f(i, line);
            }
        });
    }
    // Calls f(slot) for every line, in file order.
    template <typename F> void forEachLine(F f) const
    {
        for (qsizetype i = m_first; i >= 0; i = m_lines[static_cast<std::size_t>(i)].next) {
            f(i);
        }
    }
    // Lookups go through a hash that is built on demand, so reading a file of many keys stays linear.
    void ensureIndex() const;
    void indexLine(qsizetype i) const;
    void appendLine(Line line);
    void insertKeyLine(qsizetype after, Line line, qsizetype section);
    // The slot of the section's entry in m_sectionSlots, or -1.
    qsizetype findSection(QStringView section) const;
    qsizetype findSectionOf(const QString& section) const;
    void indexKey(qsizetype section, qsizetype line) const;
    void eraseLines(const std::vector<bool>& doomed);

    QString m_path;
    // Lines keep the slot they were made in, and the file order runs through their links: a key added in the
    // middle of the file moves no other line, so no slot the index holds goes stale.
    std::vector<Line> m_lines;
    // The text of every line, one after the other; a rewritten line is appended anew, and m_liveChars counts the
    // characters that lines still use.
    QString m_text;
    qsizetype m_liveChars = 0;
    qsizetype m_first = -1;
    qsizetype m_last = -1;
    bool m_dirty = false;
    // The file exists but could not be read: writing it would replace what we never saw.
    bool m_unreadable = false;
    int m_readError = 0;
    FaultHook m_fault;
    std::shared_ptr<WriteHealth> m_health;

    // Open-addressed tables, each kept at most half full: a section is known by the slot of its first header, a
    // key by its section and its name, both compared against the lines themselves.
    struct SectionSlot {
        std::size_t hash = 0;
        qsizetype header = -1; // -1: free
        qsizetype anchor = -1; // the last key line of the section's first block, or its header
    };
    struct KeySlot {
        std::size_t hash = 0;
        qsizetype section = -1;
        qsizetype line = -1; // -1: free
    };
    mutable bool m_indexed = false;
    mutable std::vector<SectionSlot> m_sectionSlots;
    mutable std::vector<KeySlot> m_keySlots;
    mutable qsizetype m_sectionCount = 0;
    mutable qsizetype m_keyCount = 0;
    mutable qsizetype m_indexSection = -1;     // the section the last indexed line belongs to, or -1 before any
    mutable qsizetype m_indexSectionSlot = -1; // its entry in m_sectionSlots
    mutable bool m_indexFirstBlock = false;
    mutable qsizetype m_lastSection = -1; // the entry findSectionOf() found last, for the name kept beside it
    mutable QString m_lastSectionName;
};

} // namespace tarnivelo::store
