#include "rules/Placeholders.h"

#include "rules/Calendar.h"
#include "rules/Formatting.h"
#include "rules/ListText.h"
#include "rules/MonthSoFar.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

namespace tarnivelo::rules {

namespace {
// Handled in this order; text brought in by one is searched for the ones after it.
enum Id {
    DataInicio,
    HoraInicio,
    Duracao,
    Custo,
    Download,
    Upload,
    DownNac,
    UpNac,
    DownInt,
    UpInt,
    DownUp,
    CDownload,
    CUpload,
    CDownNac,
    CUpNac,
    CDownInt,
    CUpInt,
    CDownUp,
    VDown,
    VUp,
    Periodo,
    NomLig,
    NomLigPeq,
    IpPub,
    Ver,
    TotDur,
    TotCusto,
    TotDownload,
    TotUpload,
    TotDownNac,
    TotUpNac,
    TotDownInt,
    TotUpInt,
    TotDownUp,
    TotCDownload,
    TotCUpload,
    TotCDownNac,
    TotCUpNac,
    TotCDownInt,
    TotCUpInt,
    TotCDownUp,
    Count
};

constexpr std::array<QLatin1StringView, Count> kNames{
    QLatin1StringView("%datainicio%"),  QLatin1StringView("%horainicio%"),   QLatin1StringView("%duracao%"),
    QLatin1StringView("%custo%"),       QLatin1StringView("%download%"),     QLatin1StringView("%upload%"),
    QLatin1StringView("%downnac%"),     QLatin1StringView("%upnac%"),        QLatin1StringView("%downint%"),
    QLatin1StringView("%upint%"),       QLatin1StringView("%downup%"),       QLatin1StringView("%cdownload%"),
    QLatin1StringView("%cupload%"),     QLatin1StringView("%cdownnac%"),     QLatin1StringView("%cupnac%"),
    QLatin1StringView("%cdownint%"),    QLatin1StringView("%cupint%"),       QLatin1StringView("%cdownup%"),
    QLatin1StringView("%vdown%"),       QLatin1StringView("%vup%"),          QLatin1StringView("%periodo%"),
    QLatin1StringView("%nomlig%"),      QLatin1StringView("%nomligpeq%"),    QLatin1StringView("%ippub%"),
    QLatin1StringView("%ver%"),         QLatin1StringView("%totdur%"),       QLatin1StringView("%totcusto%"),
    QLatin1StringView("%totdownload%"), QLatin1StringView("%totupload%"),    QLatin1StringView("%totdownnac%"),
    QLatin1StringView("%totupnac%"),    QLatin1StringView("%totdownint%"),   QLatin1StringView("%totupint%"),
    QLatin1StringView("%totdownup%"),   QLatin1StringView("%totcdownload%"), QLatin1StringView("%totcupload%"),
    QLatin1StringView("%totcdownnac%"), QLatin1StringView("%totcupnac%"),    QLatin1StringView("%totcdownint%"),
    QLatin1StringView("%totcupint%"),   QLatin1StringView("%totcdownup%"),
};

using Present = std::bitset<Count>;

constexpr qsizetype kLongestName = [] {
    qsizetype longest = 0;
    for (const QLatin1StringView name : kNames) {
        longest = std::max(longest, name.size());
    }
    return longest;
}();

// The names of each length, each list in the order they are handled.
const std::array<std::vector<int>, kLongestName + 1>& namesByLength()
{
    static const auto table = [] {
        std::array<std::vector<int>, kLongestName + 1> byLength;
        for (int id = 0; id < Count; ++id) {
            byLength[kNames[id].size()].push_back(id);
        }
        return byLength;
    }();
    return table;
}

// The names from `first` on that the text holds (the ones before have been handled). A name has no '%' inside,
// so wherever it stands it runs from a '%' to the next one: one pass over the text finds them all, where a search
// for each of the names would take one pass each, at every tick that shows the hint.
Present presentNames(QStringView text, int first = 0)
{
    const auto& byLength = namesByLength();
    Present present;
    qsizetype open = text.indexOf(QLatin1Char('%'));
    while (open >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            break;
        }
        const QStringView candidate = text.sliced(open, close - open + 1);
        if (candidate.size() <= kLongestName) {
            for (const int id : byLength[candidate.size()]) {
                if (id >= first && candidate == kNames[id]) {
                    present.set(id);
                    break;
                }
            }
        }
        open = close;
    }
    return present;
}

// Whether a value put in the text can make a name that was not there. A name is '%', lowercase letters, '%': a
// new one must hold the whole value (the value has no '%' to end it in the middle), so a value with any other
// character cannot make one, and the names found before still cover every name the text holds. (Names whose
// '%' the value took away are simply not found when replaced.)
bool mayFormNames(QStringView value)
{
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }) ||
           value.contains(QLatin1Char('%'));
}

QString money(double value)
{
    return FormatMoney(value) + QLatin1Char(' ') + kEuro;
}

QString shortName(const QString& nomlig)
{
    const int p = SeparatorPosition(QLatin1Char(' '), nomlig, 2);
    // With no blank p is 0, and left(-1) would give the whole name.
    return (p > 0 ? nomlig.left(p - 1) : QString()) + QStringLiteral("...");
}

qint64 add(qint64 a, qint64 b)
{
    return SaturatingAdd(a, b);
}

// The value of each placeholder, worked out once and only when the text asks for it.
class Values {
public:
    Values(const CurrentConnection& conn, const MonthTotals& totals, const QString& version)
        : m_conn(conn), m_version(version), m_month(MonthSoFarOf(totals, conn))
    {
    }

    const QString& operator[](int id)
    {
        if (!m_known.test(id)) {
            m_values[id] = compute(id);
            m_known.set(id);
        }
        return m_values[id];
    }

private:
    QString compute(int id) const;

    const CurrentConnection& m_conn;
    const QString& m_version;
    const MonthSoFar m_month;
    std::array<QString, Count> m_values;
    Present m_known;
};

QString Values::compute(int id) const
{
    const CurrentConnection& conn = m_conn;
    const TrafficCounters& month = m_month.tot;
    const TrafficCounters& cmonth = m_month.totc;

    switch (id) {
    case DataInicio: return conn.inicio.formatDate();
    case HoraInicio: return conn.inicio.formatTime();
    case Duracao: return FormatDuration(conn.sduracao);
    case Custo: return money(conn.custol);
    case Download: return FormatBytes(conn.counted.download);
    case Upload: return FormatBytes(conn.counted.upload);
    case DownNac: return FormatBytes(conn.counted.downnac);
    case UpNac: return FormatBytes(conn.counted.upnac);
    case DownInt: return FormatBytes(conn.counted.downint);
    case UpInt: return FormatBytes(conn.counted.upint);
    case DownUp: return FormatBytes(add(conn.counted.download, conn.counted.upload));
    case CDownload: return FormatBytes(conn.c.download);
    case CUpload: return FormatBytes(conn.c.upload);
    case CDownNac: return FormatBytes(conn.c.downnac);
    case CUpNac: return FormatBytes(conn.c.upnac);
    case CDownInt: return FormatBytes(conn.c.downint);
    case CUpInt: return FormatBytes(conn.c.upint);
    case CDownUp: return FormatBytes(add(conn.c.download, conn.c.upload));
    case VDown: return FormatSpeed(conn.vdown);
    case VUp: return FormatSpeed(conn.vup);
    case Periodo: return PeriodName(conn.econ);
    case NomLig: return conn.nomlig;
    case NomLigPeq: return shortName(conn.nomlig);
    case IpPub: return conn.ippub;
    case Ver: return m_version;
    case TotDur: return FormatDuration(m_month.totdur);
    case TotCusto: return money(m_month.cost());
    case TotDownload: return FormatBytes(month.download);
    case TotUpload: return FormatBytes(month.upload);
    case TotDownNac: return FormatBytes(month.downnac);
    case TotUpNac: return FormatBytes(month.upnac);
    case TotDownInt: return FormatBytes(month.downint);
    case TotUpInt: return FormatBytes(month.upint);
    case TotDownUp: return FormatBytes(add(month.download, month.upload));
    case TotCDownload: return FormatBytes(cmonth.download);
    case TotCUpload: return FormatBytes(cmonth.upload);
    case TotCDownNac: return FormatBytes(cmonth.downnac);
    case TotCUpNac: return FormatBytes(cmonth.upnac);
    case TotCDownInt: return FormatBytes(cmonth.downint);
    case TotCUpInt: return FormatBytes(cmonth.upint);
    default: return FormatBytes(add(cmonth.download, cmonth.upload));
    }
}
} // namespace

QString ExpandPlaceholders(const QString& text, const CurrentConnection& conn, const MonthTotals& totals,
                           const QString& version)
{
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }

    Values values(conn, totals, version);
    QString result = text;
    Present present = presentNames(result);
    for (int id = 0; id < Count; ++id) {
        // Each step searches what the steps before it left, so a name holding "%ippub%" is expanded too.
        if (present.test(id)) {
            result.replace(kNames[id], values[id]);
            if (mayFormNames(values[id])) {
                present = presentNames(result, id + 1);
            }
        }
    }
    return result;
}

} // namespace tarnivelo::rules
