#include "store/IniFile.h"

#include "rules/Cp1252.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sys/stat.h>

namespace tarnivelo::store {

namespace {

bool isBlank(QChar c)
{
    // Only the ASCII blanks: a no-break space (0xA0 in Windows-1252) may belong to a value.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f';
}

// [begin, end) of `text` without the blanks at either end.
std::pair<qsizetype, qsizetype> trimmedSpan(QStringView text, qsizetype begin, qsizetype end)
{
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return {begin, end};
}

// A line break inside a value would end the line early and turn the rest into a line of its own, so values,
// keys and section names are written on one line with blanks in place of the breaks.
QString oneLine(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        return text;
    }
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

std::optional<qint64> toInt64(const std::optional<QStringView>& text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = text->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

IniFile::Line IniFile::makeLine(qsizetype at, qsizetype size) const
{
    Line line;
    line.begin = at;
    line.size = size;
    const QStringView view = QStringView(m_text).sliced(at, size);
    qsizetype first = 0;
    while (first < view.size() && isBlank(view[first])) {
        ++first;
    }
    if (first < view.size() && view[first] == u'[') {
        const qsizetype close = view.indexOf(u']', first + 1);
        const qsizetype end = close < 0 ? view.size() : close;
        line.kind = Line::Header;
        const auto [begin, last] = trimmedSpan(view, first + 1, end);
        line.section = view.sliced(begin, last - begin).toString();
        return line;
    }
    if (first < view.size() && view[first] == u';') {
        return line; // a comment
    }
    const qsizetype eq = view.indexOf(u'=');
    if (eq < 0) {
        return line; // kept as it is, but never a key
    }
    line.kind = Line::Key;
    const auto [keyBegin, keyEnd] = trimmedSpan(view, 0, eq);
    line.keyBegin = keyBegin;
    line.keySize = keyEnd - keyBegin;
    const auto [valueBegin, valueEnd] = trimmedSpan(view, eq + 1, view.size());
    line.valueBegin = valueBegin;
    line.valueSize = valueEnd - valueBegin;
    return line;
}

template <typename... Parts> IniFile::Line IniFile::addLine(const Parts&... parts)
{
    const qsizetype at = m_text.size();
    (m_text.append(parts), ...);
    m_liveChars += m_text.size() - at;
    return makeLine(at, m_text.size() - at);
}

void IniFile::dropText(const Line& line)
{
    m_liveChars -= line.size;
}

void IniFile::compactText()
{
    // Every rewritten line leaves its old text behind: once that is most of the buffer, the live lines are
    // laid out again, so a program that saves every minute for months keeps the file's size in memory.
    if (m_text.size() <= 2 * m_liveChars + 4096) {
        return;
    }
    QString text;
    text.reserve(m_liveChars);
    forEachLine([&](qsizetype i) {
        Line& line = m_lines[static_cast<std::size_t>(i)];
        const qsizetype at = text.size();
        text.append(QStringView(m_text).sliced(line.begin, line.size));
        line.begin = at;
    });
    m_text = std::move(text);
}

bool IniFile::load()
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        parse({});
        return true;
    }
    errno = 0;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            parse(data);
            return true;
        }
    }
    const int error = errno != 0 ? errno : EIO;
    parse({});
    m_unreadable = true;
    m_readError = error;
    return false;
}

void IniFile::parse(const QByteArray& content)
{
    m_lines = {}; // room for this file's lines only: the key index is sized by it
    m_first = -1;
    m_last = -1;
    // CR LF, bare LF and bare CR all end a line, so no value read can hold a line break that a write would lose.
    // Every mark goes, not just the first: one left in would read as text that, once written, reads as a mark.
    const QByteArrayView mark("\xEF\xBB\xBF");
    qsizetype start = 0;
    while (QByteArrayView(content).sliced(start).startsWith(mark)) {
        start += mark.size();
    }
    // One text for all the lines: Windows-1252 gives one character for each byte, so a line lies at the same
    // place in both.
    m_text = rules::Cp1252::decode(content.constData() + start, content.size() - start);
    m_liveChars = 0;
    const char* data = content.constData() + start;
    const qsizetype size = content.size() - start;
    start = 0;
    m_lines.reserve(static_cast<std::size_t>(content.count('\n')) + 1);
    while (start < size) {
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        m_lines.push_back(makeLine(start, end - start));
        m_liveChars += end - start;
        m_lines.back().next = static_cast<qsizetype>(m_lines.size());
        start = end + ((end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') ? 2 : 1);
    }
    if (!m_lines.empty()) {
        m_lines.back().next = -1;
        m_first = 0;
        m_last = static_cast<qsizetype>(m_lines.size()) - 1;
    }
    m_dirty = false;
    m_unreadable = false;
    m_indexed = false;
}

QByteArray IniFile::serialize() const
{
    qsizetype total = 0;
    for (const Line& line : m_lines) {
        total += line.size + 2;
    }
    QByteArray out;
    out.reserve(total);
    forEachLine([&](qsizetype i) {
        rules::Cp1252::encodeTo(textOf(m_lines[static_cast<std::size_t>(i)]), out);
        out += "\r\n";
    });
    return out;
}

bool IniFile::flush()
{
    if (m_unreadable) {
        if (m_health) {
            m_health->refused(m_path, m_readError);
        }
        return false;
    }
    if (!m_dirty) {
        return true;
    }
    int error = 0;
    if (!AtomicFile::write(m_path, serialize(), m_fault, &error)) {
        if (m_health) {
            m_health->refused(m_path, error);
        }
        return false;
    }
    m_dirty = false;
    if (m_health) {
        m_health->written(m_path);
    }
    return true;
}

namespace {

char16_t foldUnit(char16_t c)
{
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    }
    return QChar::toLower(c);
}

// Grows a table to twice the slots it must hold, so that probes stay short.
std::size_t tableSize(qsizetype entries)
{
    std::size_t size = 16;
    while (size < static_cast<std::size_t>(entries) * 2) {
        size *= 2;
    }
    return size;
}

// The first free slot on the probe path of the hash.
template <typename Slot, typename Used>
std::size_t freeSlot(const std::vector<Slot>& table, std::size_t hash, Used used)
{
    const std::size_t mask = table.size() - 1;
    std::size_t s = hash & mask;
    while (used(table[s])) {
        s = (s + 1) & mask;
    }
    return s;
}

// Grows the table when that many entries would fill more than half of it; true when it grew (its slots moved).
template <typename Slot, typename Used> bool makeRoomFor(std::vector<Slot>& table, qsizetype entries, Used used)
{
    if (static_cast<std::size_t>(entries) * 2 <= table.size()) {
        return false;
    }
    const std::vector<Slot> old = std::exchange(table, std::vector<Slot>(tableSize(entries)));
    for (const Slot& entry : old) {
        if (used(entry)) {
            table[freeSlot(table, entry.hash, used)] = entry;
        }
    }
    return true;
}

// Room for one more entry.
template <typename Slot, typename Used> bool makeRoom(std::vector<Slot>& table, qsizetype count, Used used)
{
    return makeRoomFor(table, count + 1, used);
}

constexpr auto sectionUsed = [](const auto& slot) { return slot.header >= 0; };
constexpr auto keyUsed = [](const auto& slot) { return slot.line >= 0; };

} // namespace

bool IniFile::sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size()) {
        return false;
    }
    if (a == b) {
        return true; // the usual case, the file spelling a name as the program does
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && foldUnit(a[i].unicode()) != foldUnit(b[i].unicode())) {
            return false;
        }
    }
    return true;
}

std::size_t IniFile::nameHash(QStringView name)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const QChar c : name) {
        h = (h ^ foldUnit(c.unicode())) * 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h);
}

std::size_t IniFile::keyHash(qsizetype section, QStringView name)
{
    return nameHash(name) ^ (static_cast<std::size_t>(section) * 0x9e3779b97f4a7c15ULL);
}

qsizetype IniFile::findSectionOf(const QString& section) const
{
    // Lookups come in runs on one section, named by one string of the program's. The copy kept shares that
    // string's characters, so no other name can take their place while it is kept.
    if (m_lastSection < 0 || section.constData() != m_lastSectionName.constData() ||
        section.size() != m_lastSectionName.size()) {
        m_lastSection = findSection(section);
        m_lastSectionName = m_lastSection >= 0 ? section : QString();
    }
    return m_lastSection;
}

qsizetype IniFile::findSection(QStringView section) const
{
    if (m_sectionSlots.empty()) {
        return -1;
    }

    const std::size_t hash = nameHash(section);
    const std::size_t mask = m_sectionSlots.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const SectionSlot& slot = m_sectionSlots[s];
        if (slot.header < 0) {
            return -1;
        }
        if (slot.hash == hash && sameName(m_lines[static_cast<std::size_t>(slot.header)].section, section)) {
            return static_cast<qsizetype>(s);
        }
    }
}

void IniFile::indexKey(qsizetype section, qsizetype line) const
{
    const QStringView key = keyOf(m_lines[static_cast<std::size_t>(line)]);
    const std::size_t hash = keyHash(section, key);
    makeRoom(m_keySlots, m_keyCount, keyUsed);
    const std::size_t mask = m_keySlots.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        KeySlot& slot = m_keySlots[s];
        if (slot.line < 0) {
            slot = KeySlot{hash, section, line};
            ++m_keyCount;
            return;
        }
        if (slot.hash == hash && slot.section == section &&
            sameName(keyOf(m_lines[static_cast<std::size_t>(slot.line)]), key)) {
            return; // the first of duplicate keys counts
        }
    }
}

void IniFile::indexLine(qsizetype i) const
{
    const Line& line = m_lines[static_cast<std::size_t>(i)];
    if (line.kind == Line::Header) {
        const qsizetype found = findSection(line.section);
        m_indexFirstBlock = found < 0;
        if (found >= 0) {
            m_indexSection = m_sectionSlots[static_cast<std::size_t>(found)].header;
            return;
        }
        if (makeRoom(m_sectionSlots, m_sectionCount, sectionUsed)) {
            m_lastSection = -1;
        }
        const std::size_t hash = nameHash(line.section);
        const std::size_t s = freeSlot(m_sectionSlots, hash, sectionUsed);
        m_sectionSlots[s] = SectionSlot{hash, i, i};
        ++m_sectionCount;
        m_indexSection = i;
        m_indexSectionSlot = static_cast<qsizetype>(s);
    } else if (line.kind == Line::Key && m_indexSection >= 0) {
        indexKey(m_indexSection, i);
        if (m_indexFirstBlock) {
            // The table has not grown since the header: it only grows when a section is added.
            m_sectionSlots[static_cast<std::size_t>(m_indexSectionSlot)].anchor = i;
        }
    }
}

void IniFile::reserveLines(qsizetype more)
{
    m_lines.reserve(m_lines.size() + static_cast<std::size_t>(more));
    // The index grows once for the keys to come, not again each time they fill half of it; one built later is
    // sized for the lines reserved.
    if (m_indexed) {
        makeRoomFor(m_keySlots, m_keyCount + more, keyUsed);
    }
}

void IniFile::ensureIndex() const
{
    if (m_indexed) {
        return;
    }
    m_sectionSlots.assign(16, SectionSlot{});
    m_lastSection = -1;
    m_keySlots.assign(tableSize(static_cast<qsizetype>(m_lines.capacity())), KeySlot{});
    m_sectionCount = 0;
    m_keyCount = 0;
    m_indexSection = -1;
    m_indexFirstBlock = false;
    forEachLine([this](qsizetype i) { indexLine(i); });
    m_indexed = true;
}

qsizetype IniFile::findKey(const QString& section, const QString& key) const
{
    ensureIndex();
    const qsizetype found = findSectionOf(section);
    if (found < 0) {
        return -1;
    }
    const qsizetype id = m_sectionSlots[static_cast<std::size_t>(found)].header;
    const std::size_t hash = keyHash(id, key);
    const std::size_t mask = m_keySlots.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const KeySlot& slot = m_keySlots[s];
        if (slot.line < 0) {
            return -1;
        }
        if (slot.hash == hash && slot.section == id &&
            sameName(keyOf(m_lines[static_cast<std::size_t>(slot.line)]), key)) {
            return slot.line;
        }
    }
}

std::optional<QStringView> IniFile::view(const QString& section, const QString& key) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0) {
        return std::nullopt;
    }
    return valueOf(m_lines[static_cast<std::size_t>(i)]);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const auto text = view(section, key);
    return text ? std::optional<QString>(text->toString()) : std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return value(section, key).value_or(def);
}

qint64 IniFile::readInt64(const QString& section, const QString& key, qint64 def) const
{
    return toInt64(view(section, key)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const auto n = toInt64(view(section, key));
    return n ? *n != 0 : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    const auto text = view(section, key);
    if (!text || text->isEmpty()) {
        return def;
    }
    bool ok = false;
    const double x = text->toDouble(&ok);
    // "nan" or "inf" in a total would poison every sum made with it from then on.
    return ok && std::isfinite(x) ? x : def;
}

void IniFile::appendLine(Line line)
{
    const auto slot = static_cast<qsizetype>(m_lines.size());
    line.next = -1;
    m_lines.push_back(std::move(line));
    if (m_last >= 0) {
        m_lines[static_cast<std::size_t>(m_last)].next = slot;
    } else {
        m_first = slot;
    }
    m_last = slot;
    m_dirty = true;
    if (m_indexed) {
        indexLine(slot);
    }
}

void IniFile::insertKeyLine(qsizetype after, Line line, qsizetype section)
{
    if (after == m_last) {
        appendLine(std::move(line));
        return;
    }
    const bool isKey = line.kind == Line::Key;
    const auto slot = static_cast<qsizetype>(m_lines.size());
    line.next = m_lines[static_cast<std::size_t>(after)].next;
    m_lines.push_back(std::move(line));
    m_lines[static_cast<std::size_t>(after)].next = slot;
    m_dirty = true;
    if (!isKey) {
        m_indexed = false; // a name that reads as a header or comment: let the index be rebuilt
    }
    if (!m_indexed) {
        return;
    }
    // Only called for a key the section does not hold yet, right after the last key of its first block.
    SectionSlot& entry = m_sectionSlots[static_cast<std::size_t>(section)];
    indexKey(entry.header, slot);
    entry.anchor = slot;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString flat = oneLine(value);
    const qsizetype i = findKey(section, key);
    if (i >= 0) {
        const Line& line = m_lines[static_cast<std::size_t>(i)];
        // The key keeps the spelling the file gave it: the line is its key, "=" and the value.
        const QStringView text = textOf(line);
        const qsizetype keySize = line.keySize;
        if (line.keyBegin == 0 && text.size() == keySize + 1 + flat.size() && text[keySize] == u'=' &&
            text.sliced(keySize + 1) == flat) {
            return;
        }
        // Read again, it is the same key line: the key cannot begin with "[" or ";" nor hold a "=".
        const qsizetype keyAt = line.begin + line.keyBegin;
        const qsizetype next = line.next;
        dropText(line);
        const qsizetype at = m_text.size();
        m_text.append(QStringView(m_text).sliced(keyAt, keySize)).append(u'=').append(flat);
        m_liveChars += m_text.size() - at;
        Line& replaced = m_lines[static_cast<std::size_t>(i)];
        replaced = makeLine(at, m_text.size() - at);
        replaced.next = next;
        m_dirty = true;
        compactText();
        return;
    }
    const QString flatKey = oneLine(key);
    Line line = addLine(flatKey, u'=', flat);
    const qsizetype found = findSectionOf(section);
    if (found < 0) {
        Line header = addLine(u'[', oneLine(section), u']');
        appendLine(std::move(header));
        appendLine(std::move(line));
    } else {
        insertKeyLine(m_sectionSlots[static_cast<std::size_t>(found)].anchor, std::move(line), found);
    }
    compactText();
}

void IniFile::writeInt64(const QString& section, const QString& key, qint64 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value)
{
    writeString(section, key, formatFloat(value));
}

void IniFile::eraseLines(const std::vector<bool>& doomed)
{
    if (std::find(doomed.begin(), doomed.end(), true) == doomed.end()) {
        return;
    }
    // What stays is laid out again in file order.
    std::vector<Line> kept;
    kept.reserve(m_lines.capacity());
    for (qsizetype i = m_first; i >= 0;) {
        Line& line = m_lines[static_cast<std::size_t>(i)];
        const qsizetype next = line.next;
        if (!doomed[static_cast<std::size_t>(i)]) {
            line.next = static_cast<qsizetype>(kept.size()) + 1;
            kept.push_back(std::move(line));
        }
        i = next;
    }
    m_lines = std::move(kept);
    m_liveChars = 0;
    for (const Line& line : m_lines) {
        m_liveChars += line.size;
    }
    m_first = m_lines.empty() ? -1 : 0;
    m_last = static_cast<qsizetype>(m_lines.size()) - 1;
    if (!m_lines.empty()) {
        m_lines.back().next = -1;
    }
    m_dirty = true;
    m_indexed = false;
    compactText();
}

void IniFile::eraseSection(const QString& section)
{
    std::vector<bool> doomed(m_lines.size(), false);
    bool inTarget = false;
    forEachLine([&](qsizetype i) {
        const Line& line = m_lines[static_cast<std::size_t>(i)];
        if (line.kind == Line::Header) {
            inTarget = sameName(line.section, section);
        }
        doomed[static_cast<std::size_t>(i)] = inTarget;
    });
    eraseLines(doomed);
}

void IniFile::eraseKey(const QString& section, const QString& key)
{
    std::vector<bool> doomed(m_lines.size(), false);
    forEachKeyLine(section, [&](qsizetype i, const Line& line) {
        doomed[static_cast<std::size_t>(i)] = sameName(keyOf(line), key);
    });
    eraseLines(doomed);
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    forEachKey(section, [&](QStringView key, QStringView) { out.append(key.toString()); });
    return out;
}

int IniFile::readWindowInt(const QString& section, const QString& key, int def) const
{
    const qint64 n = readInt64(section, key, def);
    return n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max() ? def : static_cast<int>(n);
}

bool IniFile::writeWindowKeys(const QString& section, std::initializer_list<std::pair<QString, QVariant>> keys)
{
    for (const auto& [key, value] : keys) {
        switch (value.typeId()) {
        case QMetaType::Bool: writeBool(section, key, value.toBool()); break;
        case QMetaType::Double: writeFloat(section, key, value.toDouble()); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: writeInt64(section, key, value.toLongLong()); break;
        default: writeString(section, key, value.toString()); break;
        }
    }
    return flush();
}

QString IniFile::formatFloat(double value)
{
    if (!std::isfinite(value)) {
        return QString::number(value); // never read back as a number: the key takes its default
    }
    // Fifteen significant digits in scientific form, then the decimal point moved to where it belongs.
    char scientific[32];
    const auto written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 14);
    const bool negative = scientific[0] == '-';
    const char* mantissa = scientific + (negative ? 1 : 0);
    const char* const end = written.ptr;
    const char* e = std::find(mantissa, end, 'e');
    const char* exponentText = e + 1;
    if (*exponentText == '+') {
        ++exponentText;
    }
    int exponent = 0;
    std::from_chars(exponentText, end, exponent);

    char digits[16];
    qsizetype count = 0;
    digits[count++] = mantissa[0];
    for (const char* p = mantissa + 2; p < e; ++p) {
        digits[count++] = *p;
    }
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    const qsizetype point = exponent + 1; // digits before the decimal point
    const QLatin1String digitsView(digits, count);
    QString out;
    out.reserve(std::abs(point) + count + 3);
    if (negative) {
        out += u'-';
    }
    if (point <= 0) {
        out += QLatin1String("0.");
        out.resize(out.size() - point, u'0');
        out += digitsView;
    } else if (point >= count) {
        out += digitsView;
        out.resize(out.size() + point - count, u'0');
    } else {
        out += digitsView.first(point);
        out += u'.';
        out += digitsView.sliced(point);
    }
    return out;
}

} // namespace tarnivelo::store
