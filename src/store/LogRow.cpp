#include "store/LogRow.h"

#include "rules/Cp1252.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace tarnivelo::store {

namespace {

constexpr std::string_view kTotalsMarker = "#totais";
// Where the six counters begin on either kind of line.
constexpr int kConnectionCounters = 6;
constexpr int kTotalsCounters = 3;

// The `index`-th ";"-separated field of the line: it never reaches past the next ";", and is empty when the line
// has fewer fields.
std::string_view field(std::string_view line, int index)
{
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t semicolon = line.find(';', start);
        if (semicolon == std::string_view::npos) {
            return {};
        }
        start = semicolon + 1;
    }
    const std::size_t end = line.find(';', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A signed 64-bit decimal integer; anything else, an empty field included, reads as 0.
qint64 counter(std::string_view f)
{
    const char* p = f.data();
    const char* end = p + f.size();
    if (p == end) {
        return 0;
    }
    if (*p == '+') {
        ++p;
        if (p == end || *p < '0' || *p > '9') {
            return 0;
        }
    }
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || ptr != end) {
        return 0;
    }
    return value;
}

// The six counters from the `first`-th field on; fields the line does not have read as 0.
void readCounters(std::string_view line, int first, rules::TrafficCounters& out)
{
    std::string_view rest = line;
    for (int i = 0; i < first; ++i) {
        const std::size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) {
            return;
        }
        rest.remove_prefix(semicolon + 1);
    }
    qint64* const targets[rules::TrafficCounters::Count] = {&out.download, &out.upload,  &out.downnac,
                                                            &out.upnac,    &out.downint, &out.upint};
    for (qint64* target : targets) {
        const std::size_t semicolon = rest.find(';');
        *target = counter(rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) {
            return;
        }
        rest.remove_prefix(semicolon + 1);
    }
}

} // namespace

bool LogRow::read(const QByteArray& block, qsizetype begin, qsizetype end)
{
    const std::string_view line(block.constData() + begin, static_cast<std::size_t>(end - begin));
    if (line.empty()) {
        return false;
    }
    totals = line.front() == '#';
    if (totals && line.find(kTotalsMarker) == std::string_view::npos) {
        return false; // a comment
    }
    counters = {};
    readCounters(line, totals ? kTotalsCounters : kConnectionCounters, counters);
    m_block = block;
    m_begin = begin;
    m_size = end - begin;
    return true;
}

QString LogRow::text(Rows rows, int index) const
{
    if (rows == kConnection && totals) {
        return {};
    }
    const std::string_view f =
        field(std::string_view(m_block.constData() + m_begin, static_cast<std::size_t>(m_size)), index);
    return f.empty() ? QString() : rules::Cp1252::decode(f.data(), static_cast<qsizetype>(f.size()));
}

} // namespace tarnivelo::store
