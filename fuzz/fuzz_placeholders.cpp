#include "rules/Cp1252.h"
#include "rules/Placeholders.h"

#include <cstddef>
#include <cstdint>

using namespace tarnivelo::rules;

namespace {

const QString kEveryPlaceholder = QStringLiteral(
    "%datainicio%%horainicio%%duracao%%custo%%download%%upload%%downnac%%upnac%%downint%%upint%%downup%"
    "%cdownload%%cupload%%cdownnac%%cupnac%%cdownint%%cupint%%cdownup%%vdown%%vup%%periodo%%nomlig%"
    "%nomligpeq%%ippub%%ver%%totdur%%totcusto%%totdownload%%totupload%%totdownnac%%totupnac%%totdownint%"
    "%totupint%%totdownup%%totcdownload%%totcupload%%totcdownnac%%totcupnac%%totcdownint%%totcupint%%totcdownup%");

// Connection names come from the system and are short; a long one can only multiply the text it is put into.
constexpr qsizetype kLongestName = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = Cp1252::decode(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    CurrentConnection conn;
    conn.connected = (size % 2) == 0;
    conn.nomlig = QStringLiteral("Ligação a Internet");
    conn.ippub = QStringLiteral("%nomlig%");
    conn.counted = TrafficCounters{1, -2, 3, 4, 5, 6};
    conn.c = TrafficCounters{INT64_MAX, INT64_MIN, 3, 4, 5, 6};
    MonthTotals totals;
    totals.tot = TrafficCounters{INT64_MAX, 1, 1, 1, 1, 1};
    totals.totc = conn.c;
    const QString version = QStringLiteral("3.0.0.0");

    // The input as a template.
    const QString asTemplate = ExpandPlaceholders(input, conn, totals, version);
    // Every step inserts each value once per occurrence, so the growth is bounded by the template's size.
    if (asTemplate.size() > input.size() * 64 + 64) {
        __builtin_trap();
    }

    // The input as a connection name, inside a template holding every placeholder.
    conn.nomlig = input;
    const QString asName = ExpandPlaceholders(kEveryPlaceholder, conn, totals, version);
    static_cast<void>(asName);

    // Both at once, with the name kept to the length a system name can have.
    conn.nomlig = input.left(kLongestName);
    const QString both = ExpandPlaceholders(input, conn, totals, version);
    static_cast<void>(both);
    return 0;
}
