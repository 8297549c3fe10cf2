// The connection log is a text file users edit by hand: whatever its bytes, reading it must not fail, and it must
// read the same however the bytes arrive in blocks.
#include "store/ConnectionLog.h"
#include "store/LogParser.h"

#include <cstddef>
#include <cstdint>

using tarnivelo::store::LogRow;

namespace {

bool sameRow(const LogRow& a, const LogRow& b)
{
    return a.totals == b.totals && a.counters == b.counters && a.date() == b.date() && a.time() == b.time() &&
           a.duration() == b.duration() && a.cost() == b.cost() && a.period() == b.period() && a.name() == b.name() &&
           a.address() == b.address();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<LogRow> rows = tarnivelo::store::ConnectionLog::Parse(content);
    // Every row comes from a distinct non-empty line, so there can never be more rows than line breaks plus one.
    if (rows.size() > static_cast<std::size_t>(content.count('\n')) + 1) {
        __builtin_trap();
    }

    // The same bytes in three blocks, cut where the first two bytes say.
    const qsizetype first = size > 0 ? data[0] % (content.size() + 1) : 0;
    const qsizetype second = size > 1 ? first + data[1] % (content.size() - first + 1) : first;
    tarnivelo::store::LogParser parser;
    parser.feed(content.first(first));
    parser.feed(content.sliced(first, second - first));
    parser.feed(content.sliced(second));
    const std::vector<LogRow> inBlocks = parser.finish();
    if (inBlocks.size() != rows.size()) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!sameRow(rows[i], inBlocks[i])) {
            __builtin_trap();
        }
    }
    return 0;
}
