#include "store/IniFile.h"

#include "rules/Cp1252.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace tarnivelo::store {

namespace {

bool isBlank(QChar c)
{
    // Only the ASCII blanks: a no-break space (0xA0 in Windows-1252) may belong to a value.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f';
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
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

std::optional<qint64> toInt64(const std::optional<QString>& text)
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

IniFile::Line IniFile::makeLine(QString text)
{
    Line line;
    line.text = std::move(text);
    const QStringView view(line.text);
    qsizetype first = 0;
    while (first < view.size() && isBlank(view[first])) {
        ++first;
    }
    if (first < view.size() && view[first] == u'[') {
        const qsizetype close = view.indexOf(u']', first + 1);
        const qsizetype end = close < 0 ? view.size() : close;
        line.kind = Line::Header;
        line.section = trimBlanks(view.sliced(first + 1, end - first - 1));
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
    line.key = trimBlanks(view.first(eq));
    line.value = trimBlanks(view.sliced(eq + 1));
    return line;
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
    m_lines.clear();
    const char* data = content.constData();
    const qsizetype size = content.size();
    // CR LF, bare LF and bare CR all end a line, so no value read can hold a line break that a write would lose.
    qsizetype start = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        m_lines.push_back(makeLine(rules::Cp1252::decode(data + start, end - start)));
        start = end + ((end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') ? 2 : 1);
    }
    m_dirty = false;
    m_unreadable = false;
    m_indexed = false;
}

QByteArray IniFile::serialize() const
{
    qsizetype total = 0;
    for (const Line& line : m_lines) {
        total += line.text.size() + 2;
    }
    QByteArray out;
    out.reserve(total);
    for (const Line& line : m_lines) {
        out += rules::Cp1252::encode(line.text);
        out += "\r\n";
    }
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

void IniFile::indexLine(qsizetype i) const
{
    const Line& line = m_lines[static_cast<std::size_t>(i)];
    if (line.kind == Line::Header) {
        m_indexSection = fold(line.section);
        m_indexInSection = true;
        const auto it = m_sections.constFind(m_indexSection);
        m_indexFirstBlock = it == m_sections.cend();
        if (m_indexFirstBlock) {
            m_sections.insert(m_indexSection, SectionSpan{i, i});
        }
    } else if (line.kind == Line::Key && m_indexInSection) {
        KeyRef ref{m_indexSection, fold(line.key)};
        if (!m_keys.contains(ref)) {
            m_keys.insert(std::move(ref), i);
        }
        if (m_indexFirstBlock) {
            m_sections[m_indexSection].lastKey = i;
        }
    }
}

void IniFile::ensureIndex() const
{
    if (m_indexed) {
        return;
    }
    m_sections.clear();
    m_keys.clear();
    m_indexSection.clear();
    m_indexInSection = false;
    m_indexFirstBlock = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_lines.size()); ++i) {
        indexLine(i);
    }
    m_indexed = true;
}

qsizetype IniFile::findSection(const QString& section) const
{
    ensureIndex();
    const auto it = m_sections.constFind(fold(section));
    return it == m_sections.cend() ? -1 : it->header;
}

qsizetype IniFile::findKey(const QString& section, const QString& key) const
{
    ensureIndex();
    return m_keys.value(KeyRef{fold(section), fold(key)}, -1);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0) {
        return std::nullopt;
    }
    return m_lines[static_cast<std::size_t>(i)].value;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return value(section, key).value_or(def);
}

qint64 IniFile::readInt64(const QString& section, const QString& key, qint64 def) const
{
    return toInt64(value(section, key)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const auto n = toInt64(value(section, key));
    return n ? *n != 0 : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    const auto text = value(section, key);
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
    m_lines.push_back(std::move(line));
    m_dirty = true;
    if (m_indexed) {
        indexLine(static_cast<qsizetype>(m_lines.size()) - 1);
    }
}

void IniFile::insertKeyLine(qsizetype at, Line line, const QString& foldedSection)
{
    if (at == static_cast<qsizetype>(m_lines.size())) {
        appendLine(std::move(line));
        return;
    }
    const bool isKey = line.kind == Line::Key;
    const QString foldedKey = fold(line.key);
    m_lines.insert(m_lines.begin() + at, std::move(line));
    m_dirty = true;
    if (!isKey) {
        m_indexed = false; // a name that reads as a header or comment: let the index be rebuilt
    }
    if (!m_indexed) {
        return;
    }
    // Moving the later entries down one is far cheaper than indexing the whole file again after each insert.
    for (SectionSpan& span : m_sections) {
        span.header += span.header >= at ? 1 : 0;
        span.lastKey += span.lastKey >= at ? 1 : 0;
    }
    for (qsizetype& index : m_keys) {
        index += index >= at ? 1 : 0;
    }
    // Only called for a key the section does not hold yet, right after the last key of its first block.
    m_keys.insert(KeyRef{foldedSection, foldedKey}, at);
    m_sections[foldedSection].lastKey = at;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString flat = oneLine(value);
    const qsizetype i = findKey(section, key);
    if (i >= 0) {
        Line& line = m_lines[static_cast<std::size_t>(i)];
        // The key keeps the spelling the file gave it.
        QString text = line.key + u'=' + flat;
        if (text != line.text) {
            line.text = std::move(text);
            line.value = trimBlanks(flat);
            m_dirty = true;
        }
        return;
    }
    Line line = makeLine(oneLine(key) + u'=' + flat);
    const QString folded = fold(section);
    const auto span = m_sections.constFind(folded);
    if (span == m_sections.cend()) {
        appendLine(makeLine(u'[' + oneLine(section) + u']'));
        appendLine(std::move(line));
    } else {
        insertKeyLine(span->lastKey + 1, std::move(line), folded);
    }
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
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!doomed[i]) {
            if (out != i) {
                m_lines[out] = std::move(m_lines[i]);
            }
            ++out;
        }
    }
    if (out != m_lines.size()) {
        m_lines.resize(out);
        m_dirty = true;
        m_indexed = false;
    }
}

void IniFile::eraseSection(const QString& section)
{
    const QString target = fold(section);
    std::vector<bool> doomed(m_lines.size(), false);
    bool inTarget = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Header) {
            inTarget = fold(m_lines[i].section) == target;
        }
        doomed[i] = inTarget;
    }
    eraseLines(doomed);
}

void IniFile::eraseKey(const QString& section, const QString& key)
{
    const QString targetSection = fold(section);
    const QString targetKey = fold(key);
    std::vector<bool> doomed(m_lines.size(), false);
    bool inTarget = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Line::Header) {
            inTarget = fold(line.section) == targetSection;
        } else if (inTarget && line.kind == Line::Key) {
            doomed[i] = fold(line.key) == targetKey;
        }
    }
    eraseLines(doomed);
}

QStringList IniFile::keys(const QString& section) const
{
    const QString target = fold(section);
    QStringList out;
    bool inTarget = false;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Header) {
            inTarget = fold(line.section) == target;
        } else if (inTarget && line.kind == Line::Key) {
            out.append(line.key);
        }
    }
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
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string text(buffer, result.ptr);
    const bool negative = text.front() == '-';
    if (negative) {
        text.erase(0, 1);
    }
    const std::size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    const long point = exponent + 1L; // digits before the decimal point
    const long count = static_cast<long>(digits.size());
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        out = digits + std::string(static_cast<std::size_t>(point - count), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + '.' + digits.substr(static_cast<std::size_t>(point));
    }
    if (negative) {
        out.insert(out.begin(), '-');
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace tarnivelo::store
