/*
 * Turns the program's current figures and its usage history into three documents: the status as
 * JSON, the same status as metrics in the # HELP / # TYPE text format, and the history as JSON.
 * The status and the metrics take the month's figures from the same calculation, so for one
 * snapshot they agree. Both JSON documents go through one small writer that only appends, so the
 * order of the calls is the order of the text. Reading the history database is kept apart from
 * formatting: one function gathers the lists, another writes whatever lists it is given.
 */
#include "net/StatusDocuments.h"

#include "rules/Accounting.h"
#include "rules/AvisoSettings.h"
#include "rules/Calendar.h"
#include "rules/IncludedTraffic.h"
#include "rules/MonthSoFar.h"
#include "rules/Version.h"
#include "store/NetworkShares.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace tarnivelo::net {

namespace {

// Builds JSON by appending, without checking the nesting: the caller must balance open and close
// and give each key exactly one value. One flag is enough to place the commas, since it says
// whether the next item comes first after a bracket or a key. Opening '{', writing integer("a", 1)
// and integer("b", 2) and closing gives {"a":1,"b":2}: the flag is set after '{' and after each
// key, and cleared by each value, so only "b" gets a comma.
class JsonWriter {
public:
    QByteArray text;

    void open(char bracket)
    {
        separate();
        text.append(bracket);
        m_first = true;
    }
    // Clearing the flag matters after an empty object or array, where it is still set: the next
    // sibling would otherwise lose its comma.
    void close(char bracket)
    {
        text.append(bracket);
        m_first = false;
    }
    // The name is written without escaping, so it must hold no quotes, backslashes or control
    // characters.
    void key(const char* name)
    {
        separate();
        text.append('"').append(name).append("\":");
        m_first = true; // the value follows without a comma
    }
    void raw(const QByteArray& value)
    {
        separate();
        text.append(value);
    }
    void integer(qint64 value) { raw(QByteArray::number(value)); }
    void integer(const char* name, qint64 value)
    {
        key(name);
        integer(value);
    }
    // JSON has no number for NaN or infinity, so these become null. Other amounts have two
    // decimals: 1.5 is written as 1.50.
    void euros(double value) { raw(std::isfinite(value) ? QByteArray::number(value, 'f', 2) : QByteArray("null")); }
    void boolean(bool value) { raw(value ? "true" : "false"); }
    void null() { raw("null"); }
    void string(const QString& value)
    {
        separate();
        text.append('"');
        for (const char c : value.toUtf8()) {
            // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and
            // would pass the test for control characters below; unsigned, they are 0x80 or more
            // and are copied as they are.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text.append('\\').append(c);
            } else if (u < 0x20) {
                text.append("\\u00").append(QByteArray::number(u, 16).rightJustified(2, '0'));
            } else {
                text.append(c);
            }
        }
        text.append('"');
    }

    // Writes the counters as an object with one member for each index, so a counter added to Names
    // and Count appears in each document that calls this.
    void counters(const char* name, const rules::TrafficCounters& counts)
    {
        key(name);
        open('{');
        for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
            key(rules::TrafficCounters::Names[static_cast<std::size_t>(i)]);
            integer(counts[i]);
        }
        close('}');
    }

private:
    void separate()
    {
        if (!m_first) {
            text.append(',');
        }
        m_first = false;
    }
    bool m_first = true;
};

// Carries no offset from UTC, and an invalid time gives an empty string, which the status shows as
// "" for a connection without a start.
QString isoLocal(const QDateTime& moment)
{
    return moment.isValid() ? moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

// A local time with its offset from UTC, as "2026-10-25T01:00:00+01:00": the hour repeated when the clocks go back
// then reads apart from the first.
QString isoWithOffset(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    // The sign is written apart from the digits, which come from the absolute value: an offset of
    // -12600 s is 210 minutes, hence "-03:30". Dividing the negative number instead would put a
    // sign in both halves.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return isoLocal(local) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The version in the snapshot wins; the program's own is used only when the snapshot has none.
QString versionOf(const rules::TickSnapshot& snapshot)
{
    return snapshot.version.isEmpty() ? rules::FullVersion() : snapshot.version;
}

// The projection to the end of the month, together with the period's dates and progress, which
// come from the same calendar. Either date may be missing even when the rest is there.
struct Estimate {
    quint32 duration = 0;
    double cost = 0.0;
    rules::TrafficCounters tot;
    rules::TrafficCounters totc;
    std::optional<QDate> periodStart;
    std::optional<QDate> nextReset;
    int progress = 0;
};

// The month-end figures as the statistics window shows them.
std::optional<Estimate> estimateOf(const rules::TickSnapshot& snapshot, const rules::MonthSoFar& month)
{
    // Without a valid time there is no point in the month to project from, so the whole estimate
    // is missing rather than zero.
    if (!snapshot.now.isValid()) {
        return std::nullopt;
    }
    // Copies, so that whatever the calendar does with them, the snapshot stays as it was given.
    rules::Settings settings = snapshot.settings;
    rules::MonthTotals totals = snapshot.totals;
    const rules::Calendar calendar(settings, totals);
    const rules::Moment now = rules::Moment::fromDateTime(snapshot.now);
    Estimate e;
    e.duration = static_cast<quint32>(calendar.EstimateMonthCount(month.totdur, now));
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        e.tot[i] = calendar.EstimateMonthCount(month.tot[i], now);
        e.totc[i] = calendar.EstimateMonthCount(month.totc[i], now);
    }
    // The traffic cost is worked out from the projected bytes, so the loop above must have filled
    // e.tot first; the time cost is projected directly from the amount so far.
    e.cost = rules::TrafficCost(settings.top, e.tot) + calendar.EstimateMonthAmount(month.totcusto, now);
    e.periodStart = calendar.PeriodStart();
    e.nextReset = calendar.NextReset();
    e.progress = calendar.PeriodProgress(now);
    return e;
}

// These names are JSON keys in the status and class labels in the metrics, so changing one breaks
// the readers of both.
const char* scopeName(rules::TrafficScope scope)
{
    switch (scope) {
    case rules::TrafficScope::National: return "national";
    case rules::TrafficScope::International: return "international";
    case rules::TrafficScope::Total: break;
    }
    return "total";
}

// The month's budget in euros; none when it is not set or does not read.
std::optional<double> budgetOf(const rules::Avisos& avisos)
{
    // There are two levels of optional here, and an empty one at either level ends as no budget.
    const std::optional<std::optional<double>> orcamento = rules::ParseOrcamento(avisos.orcamento);
    return orcamento ? *orcamento : std::nullopt;
}

// A label's value as the text format has it: a backslash, a double quote and a line feed escaped, UTF-8.
QByteArray labelValue(const QString& value)
{
    QByteArray text;
    for (const char c : value.toUtf8()) {
        if (c == '\\' || c == '"') {
            text.append('\\').append(c);
        } else if (c == '\n') {
            // A raw line feed would end the sample's line in the middle of its label.
            text.append("\\n");
        } else {
            text.append(c);
        }
    }
    return text;
}

// One series of the applications' family: a shown name with its bytes. Ranking uses the bytes with
// the exception periods included, whichever counters are being written.
struct MetricsApplication {
    QString name;
    rules::TrafficCounters counted;
    rules::TrafficCounters all;

    void add(const MetricsApplication& other)
    {
        // Only the two direction totals are summed, as these are all that the metrics write for an
        // application. After a merge the other counters still hold the first one's values and must
        // not be read.
        for (const auto& [to, from] : {std::pair{&counted, &other.counted}, std::pair{&all, &other.all}}) {
            to->download += from->download;
            to->upload += from->upload;
        }
    }
    qint64 bytes() const { return all.download + all.upload; }
};

// Summed into the one of the same name in `series`, or added to its end.
void addByName(QList<MetricsApplication>& series, const MetricsApplication& application)
{
    const auto same = std::find_if(series.begin(), series.end(),
                                   [&](const MetricsApplication& a) { return a.name == application.name; });
    if (same == series.end()) {
        series.append(application);
    } else {
        same->add(application);
    }
}

// The series of the applications' family. Two series of one label set are refused, so the applications shown
// under one name are one series, and so is one that goes by the name of the others or of the rest with them.
QList<MetricsApplication> metricsApplications(const QList<store::ApplicationUsage>& applications)
{
    QList<MetricsApplication> named;
    // An empty usage marked as the rest serves only to obtain the name that the rest is shown
    // under.
    store::ApplicationUsage none;
    none.rest = true;
    MetricsApplication rest{store::ApplicationName(none), {}, {}};
    for (const store::ApplicationUsage& usage : applications) {
        const MetricsApplication application{store::ApplicationName(usage), usage.counted, usage.all};
        // The rest is kept out of the ranking, so it never takes a place from a named application
        // however large it is.
        usage.rest ? rest.add(application) : addByName(named, application);
    }
    // Sorting has to wait until equal names are merged, because the merged sum decides the rank.
    // Being stable, it leaves applications with equal bytes in the order they came.
    std::stable_sort(named.begin(), named.end(),
                     [](const MetricsApplication& a, const MetricsApplication& b) { return a.bytes() > b.bytes(); });
    QList<MetricsApplication> series;
    MetricsApplication others{QStringLiteral("outras"), {}, {}};
    for (qsizetype i = 0; i < named.size(); ++i) {
        // The busiest keep a series each and the tail is summed: with a limit of 10 and 12 names,
        // the last two go into the others.
        i < kMetricsApplications ? series.append(named[i]) : others.add(named[i]);
    }
    if (named.size() > kMetricsApplications) {
        // Merged by name rather than appended, since one of the applications kept may itself be
        // called "outras", and a second series with that label would be a duplicate.
        addByName(series, others);
    }
    // The rest is added even when it has no bytes, so its series does not come and go between
    // readings.
    addByName(series, rest);
    return series;
}

// The key is written even without a date, with null as its value, so readers can count on finding
// it.
void date(JsonWriter& json, const char* name, const std::optional<QDate>& day)
{
    json.key(name);
    if (day && day->isValid()) {
        json.string(day->toString(QStringLiteral("yyyy-MM-dd")));
    } else {
        json.null();
    }
}

} // namespace

// Apart from the entries of "included", which depend on the amounts set in the tariff, the set of
// keys is fixed: a missing time, holiday, budget, date or estimate is written as null and an unset
// text as "". A reader can therefore tell "not known" from zero.
QByteArray StatusJson(const rules::TickSnapshot& snapshot)
{
    const rules::CurrentConnection& conn = snapshot.conn;
    const rules::MonthSoFar month = rules::MonthSoFarOf(snapshot.totals, conn);

    JsonWriter json;
    json.open('{');
    json.key("version");
    json.string(versionOf(snapshot));
    json.key("time");
    snapshot.now.isValid() ? json.string(isoLocal(snapshot.now)) : json.null();
    json.key("period");
    // When the snapshot names no period, the name follows from the same flag that "economic"
    // reports.
    json.string(snapshot.periodName.isEmpty() ? rules::PeriodName(conn.econ) : snapshot.periodName);
    json.key("economic");
    json.boolean(conn.econ);
    json.key("holiday");
    snapshot.feriado.isEmpty() ? json.null() : json.string(snapshot.feriado);
    json.key("connected");
    json.boolean(conn.connected);

    json.key("connection");
    json.open('{');
    json.key("name");
    json.string(conn.nomlig);
    json.key("publicAddress");
    json.string(conn.ippub);
    json.key("start");
    json.string(isoLocal(conn.inicio.toDateTime()));
    json.key("durationSeconds");
    json.integer(conn.sduracao);
    json.key("cost");
    json.euros(conn.custol);
    json.key("speed");
    json.open('{');
    json.key("download");
    json.integer(conn.vdown);
    json.key("upload");
    json.integer(conn.vup);
    json.close('}');
    json.counters("counted", conn.counted);
    json.counters("all", conn.c);
    json.close('}');

    json.key("month");
    json.open('{');
    json.key("durationSeconds");
    json.integer(month.totdur);
    json.key("timeCost");
    json.euros(month.totcusto);
    json.key("trafficCost");
    json.euros(month.custotraf);
    json.key("cost");
    json.euros(month.cost());
    json.counters("counted", month.tot);
    json.counters("all", month.totc);
    json.key("included");
    json.open('{');
    // Counts the month's traffic without the exception periods, as month.tot is what "counted"
    // shows above.
    for (const rules::IncludedTraffic& amount : rules::IncludedTrafficOf(snapshot.settings.top, month.tot)) {
        json.key(scopeName(amount.scope));
        json.open('{');
        json.integer("bytes", amount.bytes);
        json.integer("used", amount.used);
        json.integer("percent", amount.percentUsed());
        json.close('}');
    }
    json.close('}');
    const std::optional<double> budget = budgetOf(snapshot.settings.avisos);
    json.key("budget");
    budget ? json.euros(*budget) : json.null();
    // Computed once, as it also supplies the period's dates and the progress; without a valid time
    // all four keys are null.
    const std::optional<Estimate> estimate = estimateOf(snapshot, month);
    date(json, "periodStart", estimate ? estimate->periodStart : std::nullopt);
    date(json, "nextReset", estimate ? estimate->nextReset : std::nullopt);
    json.key("progressPercent");
    estimate ? json.integer(estimate->progress) : json.null();
    json.key("estimate");
    if (estimate) {
        json.open('{');
        json.key("durationSeconds");
        json.integer(estimate->duration);
        json.key("cost");
        json.euros(estimate->cost);
        json.counters("counted", estimate->tot);
        json.counters("all", estimate->totc);
        json.close('}');
    } else {
        json.null();
    }
    json.close('}');
    json.close('}');
    json.text.append('\n');
    return json.text;
}

// Each family is written whole, its header followed by all its samples, as the text format wants
// the lines of one metric together. Families with nothing to report are left out altogether. The
// caller supplies the networks and applications, so no database is read here.
QByteArray StatusMetrics(const rules::TickSnapshot& snapshot, const QList<store::NetworkUsage>& networks,
                         const QList<store::ApplicationUsage>& applications)
{
    const rules::CurrentConnection& conn = snapshot.conn;
    const rules::MonthSoFar month = rules::MonthSoFarOf(snapshot.totals, conn);

    QByteArray out;
    // The help text goes out as it is, so it must stay on one line and hold no backslash.
    auto family = [&out](const char* name, const char* type, const char* help) {
        out.append("# HELP ").append(name).append(' ').append(help).append('\n');
        out.append("# TYPE ").append(name).append(' ').append(type).append('\n');
    };
    // Labels must arrive complete, with the values already escaped and the pairs separated by
    // commas; with none, the braces are left out.
    auto sample = [&out](const char* name, const QByteArray& labels, const QByteArray& value) {
        out.append(name);
        if (!labels.isEmpty()) {
            out.append('{').append(labels).append('}');
        }
        out.append(' ').append(value).append('\n');
    };
    // Unlike JSON, this format can express NaN, so an amount that is not finite stays visible as
    // such.
    auto real = [](double v) { return std::isfinite(v) ? QByteArray::number(v, 'f', 2) : QByteArray("NaN"); };

    family("tarnivelo_month_bytes_total", "counter",
           "Bytes of the accounting month so far, the open connection included; counting=\"counted\" leaves out "
           "the exception periods, counting=\"all\" does not.");
    // Ties a position in the counters to its labels. Positions 0 and 1 are the download and upload
    // totals; the national part of each lies 2 further on and the international part 4 further on,
    // which the subtraction below depends on.
    struct Cell {
        int index;
        const char* direction;
        const char* klass;
    };
    // The classes add up to the direction's bytes, so that a sum() over them counts each byte once: "other" is
    // what is neither national nor international (all of it outside capture mode).
    static constexpr std::array<Cell, 6> kCells{{{2, "download", "national"},
                                                 {3, "upload", "national"},
                                                 {4, "download", "international"},
                                                 {5, "upload", "international"},
                                                 {0, "download", "other"},
                                                 {1, "upload", "other"}}};
    for (const char* counting : {"counted", "all"}) {
        // The view compares the characters; == on the two plain pointers would compare addresses.
        const rules::TrafficCounters& counts = QByteArrayView(counting) == "counted" ? month.tot : month.totc;
        for (const Cell& cell : kCells) {
            // For the totals only the remainder is reported: with 1000 bytes downloaded, 300 of
            // them national and 200 international, "other" is 500. The subtraction is done
            // unsigned because signed overflow would be undefined behaviour.
            qint64 value = counts[cell.index];
            if (cell.index < 2) {
                value = static_cast<qint64>(static_cast<quint64>(value) - static_cast<quint64>(counts[cell.index + 2]) -
                                            static_cast<quint64>(counts[cell.index + 4]));
            }
            sample("tarnivelo_month_bytes_total",
                   QByteArray("direction=\"") + cell.direction + "\",class=\"" + cell.klass + "\",counting=\"" +
                       counting + '"',
                   QByteArray::number(value));
        }
    }
    // A family of its own: a label added to tarnivelo_month_bytes_total would split the series dashboards sum now.
    if (!networks.isEmpty()) {
        family("tarnivelo_month_network_bytes_total", "counter",
               "Bytes of the accounting month so far on each network, as the usage history has them (written each "
               "minute and at each connection's end); counting=\"counted\" leaves out the exception periods, "
               "counting=\"all\" does not.");
        for (const store::NetworkUsage& usage : networks) {
            // Built once for each network and shared by its four samples. Network names can hold
            // quotes or backslashes, hence the escaping.
            const QByteArray network = "network=\"" + labelValue(store::NetworkName(usage.network)) + '"';
            for (const char* counting : {"counted", "all"}) {
                const rules::TrafficCounters& counts =
                    QByteArrayView(counting) == "counted" ? usage.month.counted : usage.month.all;
                for (const auto& [direction, value] :
                     {std::pair{"download", counts.download}, std::pair{"upload", counts.upload}}) {
                    sample("tarnivelo_month_network_bytes_total",
                           network + ",direction=\"" + direction + "\",counting=\"" + counting + '"',
                           QByteArray::number(value));
                }
            }
        }
    }
    if (!applications.isEmpty()) {
        family("tarnivelo_month_application_bytes_total", "counter",
               "Bytes of the accounting month so far of each of the busiest applications, as the usage history has "
               "them; application=\"outras\" sums the other applications, application=\"Outro tráfego\" is "
               "the link's bytes no application is known to have used; counting=\"counted\" leaves out the "
               "exception periods, counting=\"all\" does not.");
        // Merging happens in this call, so the loop can rely on each name coming up once.
        for (const MetricsApplication& application : metricsApplications(applications)) {
            const QByteArray label = "application=\"" + labelValue(application.name) + '"';
            for (const char* counting : {"counted", "all"}) {
                const rules::TrafficCounters& counts =
                    QByteArrayView(counting) == "counted" ? application.counted : application.all;
                for (const auto& [direction, value] :
                     {std::pair{"download", counts.download}, std::pair{"upload", counts.upload}}) {
                    sample("tarnivelo_month_application_bytes_total",
                           label + ",direction=\"" + direction + "\",counting=\"" + counting + '"',
                           QByteArray::number(value));
                }
            }
        }
    }
    family("tarnivelo_month_duration_seconds", "gauge",
           "Connected time of the accounting month so far, the open connection included.");
    sample("tarnivelo_month_duration_seconds", {}, QByteArray::number(month.totdur));
    family("tarnivelo_month_cost_euros", "gauge",
           "Cost of the accounting month so far under both tariffs, the open connection included.");
    sample("tarnivelo_month_cost_euros", {}, real(month.cost()));
    // Only what is set: an alert on used / included then never divides by an amount of 0.
    const QList<rules::IncludedTraffic> included = rules::IncludedTrafficOf(snapshot.settings.top, month.tot);
    // Writes one family from the list of included amounts; the pointer to member picks the figure,
    // so both families cover the same classes in the same order. The early return avoids a header
    // with no samples under it.
    const auto perAmount = [&](const char* name, const char* help, qint64 rules::IncludedTraffic::*figure) {
        if (included.isEmpty()) {
            return;
        }
        family(name, "gauge", help);
        for (const rules::IncludedTraffic& amount : included) {
            sample(name, QByteArray("class=\"") + scopeName(amount.scope) + '"', QByteArray::number(amount.*figure));
        }
    };
    perAmount("tarnivelo_included_bytes", "Traffic the tariff includes each month, for each amount set.",
              &rules::IncludedTraffic::bytes);
    perAmount("tarnivelo_included_used_bytes",
              "Traffic of the accounting month so far as the tariff counts it against each included amount (upload "
              "too when the tariff counts it), the open connection included.",
              &rules::IncludedTraffic::used);
    // The family is absent when no budget is set, so a missing budget cannot be mistaken for one
    // of 0 euros.
    if (const std::optional<double> budget = budgetOf(snapshot.settings.avisos)) {
        family("tarnivelo_budget_euros", "gauge", "The budget set for the accounting month's cost.");
        sample("tarnivelo_budget_euros", {}, real(*budget));
    }
    family("tarnivelo_speed_bytes_per_second", "gauge", "Speed of the open connection at its last measurement.");
    sample("tarnivelo_speed_bytes_per_second", "direction=\"download\"", QByteArray::number(conn.vdown));
    sample("tarnivelo_speed_bytes_per_second", "direction=\"upload\"", QByteArray::number(conn.vup));
    family("tarnivelo_connected", "gauge", "1 while a connection is open, else 0.");
    sample("tarnivelo_connected", {}, conn.connected ? "1" : "0");
    family("tarnivelo_connection_duration_seconds", "gauge", "Duration of the open connection, or of the last one.");
    sample("tarnivelo_connection_duration_seconds", {}, QByteArray::number(conn.sduracao));
    family("tarnivelo_connection_cost_euros", "gauge", "Time-tariff cost of the open connection, or of the last one.");
    sample("tarnivelo_connection_cost_euros", {}, real(conn.custol));
    return out;
}

// Formats the lists without reading anything. A list that is not there leaves out its key, while
// one that is there but empty gives [], so readers can tell "not asked for" from "no usage".
QByteArray HistoryJson(const HistoryLists& lists)
{
    JsonWriter json;
    json.open('{');
    const auto figures = [&json](const rules::UsageAmount& amount) {
        json.counters("counted", amount.counted);
        json.counters("all", amount.all);
    };
    // The `month` flag decides only under which name a row's cost is written; the rest of the row
    // is the same for hours, days and months.
    const auto list = [&](const char* name, const std::optional<QList<store::HistoryRow>>& rows, bool month) {
        if (!rows) {
            return;
        }
        json.key(name);
        json.open('[');
        for (const store::HistoryRow& row : *rows) {
            json.open('{');
            json.key("start");
            // Only hours need a time and its offset; a day or a month is identified by its date.
            json.string(row.hourly ? isoWithOffset(row.start) : row.start.date().toString(Qt::ISODate));
            json.key("durationSeconds");
            json.integer(row.amount.seconds);
            // A month's cost is under both tariffs; an hour's or a day's under the time tariff alone, and named so.
            // Their "cost" stays beside it for the readers written before the name. A month of one network costs
            // its time alone: the traffic tariff prices the whole month's traffic, of every network.
            if (!month || !lists.oneNetwork) {
                json.key("cost");
                json.euros(row.amount.cost);
            }
            if (!month || lists.oneNetwork) {
                json.key("timeCost");
                json.euros(row.amount.cost);
            }
            json.key("estimated");
            json.boolean(row.estimated);
            figures(row.amount);
            json.close('}');
        }
        json.close(']');
    };
    list("hours", lists.hours, false);
    list("days", lists.days, false);
    list("months", lists.months, true);
    if (lists.networks) {
        json.key("networks");
        json.open('[');
        // Worked out over the whole list at once and matched to the networks by position, so the
        // list must not be reordered or filtered between here and the loop.
        const QList<int> shares = store::MonthShares(*lists.networks);
        for (qsizetype i = 0; i < lists.networks->size(); ++i) {
            const store::NetworkUsage& usage = lists.networks->at(i);
            json.open('{');
            json.key("name");
            json.string(store::NetworkName(usage.network));
            json.key("durationSeconds");
            json.integer(usage.month.seconds);
            json.key("timeCost");
            json.euros(usage.month.cost);
            json.key("sharePercent");
            // Shares come in tenths of a percent: 333 is written as 33.3. Written raw because the
            // writer's integer form has no decimals.
            json.raw(QByteArray::number(shares[i] / 10.0, 'f', 1));
            figures(usage.month);
            json.close('}');
        }
        json.close(']');
    }
    if (lists.applications) {
        json.key("applications");
        json.open('{');
        // The pairs hold pointers, so the three lists are walked in place instead of being copied.
        for (const auto& [name, period] :
             {std::pair{"today", &lists.applications->today}, std::pair{"month", &lists.applications->month},
              std::pair{"lastMonth", &lists.applications->lastMonth}}) {
            json.key(name);
            json.open('[');
            // Each period has its own shares, so an application's percentage today is not
            // comparable in bytes with its percentage of the month.
            const QList<int> shares = store::ApplicationShares(*period);
            for (qsizetype i = 0; i < period->size(); ++i) {
                const store::ApplicationUsage& usage = period->at(i);
                json.open('{');
                json.key("name");
                json.string(store::ApplicationName(usage));
                json.key("application");
                // Rows are not merged by shown name as they are in the metrics, so this field
                // helps to tell apart two applications with the same name.
                json.string(usage.application);
                json.key("icon");
                json.string(usage.label.icon);
                json.key("rest");
                json.boolean(usage.rest);
                json.key("sharePercent");
                json.raw(QByteArray::number(shares[i] / 10.0, 'f', 1));
                // The history keeps an application's bytes by direction only.
                for (const auto& [kind, counts] :
                     {std::pair{"counted", &usage.counted}, std::pair{"all", &usage.all}}) {
                    json.key(kind);
                    json.open('{');
                    json.integer("download", counts->download);
                    json.integer("upload", counts->upload);
                    json.close('}');
                }
                json.close('}');
            }
            json.close(']');
        }
        json.close('}');
    }
    json.close('}');
    json.text.append('\n');
    return json.text;
}

// The three results are matched to the members by position, so their order here must follow the
// struct: the day of `now` alone, the current month, the month before.
HistoryLists::Applications ApplicationPeriods(const store::HistoryDatabase& history, const QDateTime& now,
                                              const store::NetworkScope& scope)
{
    return {history.applications(now.date(), now.date(), scope), history.monthApplications(0, scope),
            history.monthApplications(1, scope)};
}

// An empty result means that the named network is not in the history; a history without usage
// still gives a document. Without a name the lists cover all networks.
std::optional<QByteArray> HistoryDocument(const store::HistoryDatabase& history, const QDateTime& now,
                                          const std::optional<QString>& network, bool applications)
{
    // Read first because it serves twice: to check the requested name and as the document's own
    // list. That list is not narrowed to the requested network.
    const QList<store::NetworkUsage> networks = history.networks();
    store::NetworkScope scope;
    if (network) {
        scope = store::NetworkScope::One(store::NetworkOfName(*network));
        if (!store::NetworkListed(networks, scope.network)) {
            return std::nullopt;
        }
    }
    const qint64 nowSecs = now.toSecsSinceEpoch();
    // The hour in progress is included: its start is within the last 48 hours.
    HistoryLists lists{history.hours(nowSecs - 48 * 3600, scope),
                       history.days(now.date().addDays(-59), scope),
                       history.months(24, scope),
                       network.has_value(),
                       networks,
                       std::nullopt};
    // Queried only on request; otherwise the member stays empty and the document has no
    // "applications" key.
    if (applications) {
        lists.applications = ApplicationPeriods(history, now, scope);
    }
    return HistoryJson(lists);
}

} // namespace tarnivelo::net
