// The connection log is a text file users edit by hand: whatever its bytes, reading it must not fail.
#include "store/ConnectionLog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<tarnivelo::store::LogRow> rows = tarnivelo::store::ConnectionLog::Parse(content);
    // Every row comes from a distinct non-empty line, so there can never be more rows than line breaks plus one.
    if (rows.size() > static_cast<std::size_t>(content.count('\n')) + 1) {
        __builtin_trap();
    }
    return 0;
}
