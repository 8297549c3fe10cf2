#include "store/IniFile.h"

#include "rules/Cp1252.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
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

QString trimmed(QStringView text)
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
QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

std::optional<qint64> toInt64(const QString* text)
{
    if (text == nullptr || text->isEmpty()) {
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
        line.kind = Line::Header;
        line.name = trimmed(view.sliced(first + 1, (close < 0 ? view.size() : close) - first - 1));
    } else if (first < view.size() && view[first] == u';') {
        // a comment
    } else if (const qsizetype eq = view.indexOf(u'='); eq >= 0) {
        line.kind = Line::Key;
        line.name = trimmed(view.first(eq));
        line.value = trimmed(view.sliced(eq + 1));
    }
    return line; // a line without "=" is kept as it is, but is never a key
}

QString IniFile::fold(const QString& name)
{
    QString folded = name; // shares the text of a name already in lower case, the usual one
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (const QChar lower = name[i].toLower(); lower != name[i]) {
            folded[i] = lower;
        }
    }
    return folded;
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
    // Every mark goes, not just the first: one left in would read as text that, once written, reads as a mark.
    QByteArrayView rest(content);
    while (rest.startsWith("\xEF\xBB\xBF")) {
        rest = rest.sliced(3);
    }
    // CR LF, bare LF and bare CR all end a line, so no value read can hold a line break that a write would lose.
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r') {
            ++end;
        }
        m_lines.push_back(makeLine(rules::Cp1252::decode(rest.data(), end)));
        const bool crLf = end + 1 < rest.size() && rest[end] == '\r' && rest[end + 1] == '\n';
        rest = rest.sliced(std::min(rest.size(), end + (crLf ? 2 : 1)));
    }
    m_dirty = false;
    m_unreadable = false;
    m_indexed = false;
}

QByteArray IniFile::serialize() const
{
    QByteArray out;
    for (const Line& line : m_lines) {
        rules::Cp1252::encodeTo(line.text, out);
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

void IniFile::ensureIndex() const
{
    if (m_indexed) {
        return;
    }
    m_sections.clear();
    m_keys.clear();
    std::optional<QString> section; // the folded name of the section the line lies in; none before the first
    bool firstBlock = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_lines.size()); ++i) {
        const Line& line = m_lines[static_cast<std::size_t>(i)];
        if (line.kind == Line::Header) {
            section = fold(line.name);
            firstBlock = !m_sections.contains(*section);
            if (firstBlock) {
                m_sections.insert(*section, i);
            }
        } else if (line.kind == Line::Key && section) {
            const std::pair<QString, QString> id{*section, fold(line.name)};
            if (!m_keys.contains(id)) { // the first of duplicate keys counts
                m_keys.insert(id, i);
            }
            if (firstBlock) {
                m_sections[*section] = i;
            }
        }
    }
    m_indexed = true;
}

qsizetype IniFile::findKey(const QString& section, const QString& key) const
{
    ensureIndex();
    return m_keys.value({fold(section), fold(key)}, -1);
}

const QString* IniFile::find(const QString& section, const QString& key) const
{
    const qsizetype at = findKey(section, key);
    return at < 0 ? nullptr : &m_lines[static_cast<std::size_t>(at)].value;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const QString* text = find(section, key);
    return text ? std::optional<QString>(*text) : std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return value(section, key).value_or(def);
}

qint64 IniFile::readInt64(const QString& section, const QString& key, qint64 def) const
{
    return toInt64(find(section, key)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const auto n = toInt64(find(section, key));
    return n ? *n != 0 : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    const QString* text = find(section, key);
    if (text == nullptr || text->isEmpty()) {
        return def;
    }
    bool ok = false;
    const double x = text->toDouble(&ok);
    // "nan" or "inf" in a total would poison every sum made with it from then on.
    return ok && std::isfinite(x) ? x : def;
}

void IniFile::insertKeyLine(qsizetype at, Line line, const QString& section, const QString& key)
{
    const bool readsAsKey = line.kind == Line::Key && fold(line.name) == key;
    m_lines.insert(m_lines.begin() + at, std::move(line));
    m_dirty = true;
    if (!readsAsKey) {
        m_indexed = false; // a name that reads as something else, such as a header or another key
    }
    if (!m_indexed) {
        return;
    }
    // Every line from `at` on has moved down one place; none has when the line went at the end, as the keys of a
    // new section do.
    if (at + 1 < static_cast<qsizetype>(m_lines.size())) {
        for (qsizetype& place : m_sections) {
            place += place >= at ? 1 : 0;
        }
        for (qsizetype& place : m_keys) {
            place += place >= at ? 1 : 0;
        }
    }
    // The section held no such key, and the line comes right after the last key line of its first block.
    m_keys.insert({section, key}, at);
    m_sections[section] = at;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString flat = oneLine(value);
    const qsizetype at = findKey(section, key);
    if (at >= 0) {
        Line& line = m_lines[static_cast<std::size_t>(at)];
        // The key keeps the spelling the file gave it. Read again, it is the same key line: the key cannot begin
        // with "[" or ";" nor hold a "=".
        QString text = line.name + u'=' + flat;
        if (text != line.text) {
            line = makeLine(std::move(text));
            m_dirty = true;
        }
        return;
    }
    const QString folded = fold(section);
    if (!m_sections.contains(folded)) {
        // A new section goes at the end of the file.
        Line header = makeLine(u'[' + oneLine(section) + u']');
        if (fold(header.name) == folded) {
            m_sections.insert(folded, static_cast<qsizetype>(m_lines.size()));
        } else {
            m_indexed = false; // a name that reads as another, such as one holding "]"
        }
        m_lines.push_back(std::move(header));
    }
    const qsizetype after = m_indexed ? m_sections.value(folded) : static_cast<qsizetype>(m_lines.size()) - 1;
    insertKeyLine(after + 1, makeLine(oneLine(key) + u'=' + flat), folded, fold(key));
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

std::vector<bool> IniFile::linesOf(const QString& section) const
{
    const QString folded = fold(section);
    std::vector<bool> in(m_lines.size(), false);
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Header) {
            inSection = fold(m_lines[i].name) == folded;
        }
        in[i] = inSection;
    }
    return in;
}

void IniFile::eraseLines(const std::vector<bool>& doomed)
{
    std::vector<Line> kept;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!doomed[i]) {
            kept.push_back(std::move(m_lines[i]));
        }
    }
    if (kept.size() != m_lines.size()) {
        m_dirty = true;
        m_indexed = false;
    }
    m_lines = std::move(kept);
}

void IniFile::eraseSection(const QString& section)
{
    eraseLines(linesOf(section));
}

void IniFile::eraseKey(const QString& section, const QString& key)
{
    std::vector<bool> doomed = linesOf(section);
    const QString folded = fold(key);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        doomed[i] = doomed[i] && m_lines[i].kind == Line::Key && fold(m_lines[i].name) == folded;
    }
    eraseLines(doomed);
}

QStringList IniFile::keys(const QString& section) const
{
    const std::vector<bool> in = linesOf(section);
    QStringList out;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (in[i] && m_lines[i].kind == Line::Key) {
            out.append(m_lines[i].name);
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
