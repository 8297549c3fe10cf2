/*
 * Checks how the included traffic amounts and the budget appear in the two status documents. Each
 * case starts from the same base snapshot, changes a few settings, and has both StatusJson and
 * StatusMetrics built from the result, so that the two are held to the same figures. Expected JSON
 * is compared as parsed objects, the metrics by pieces of text that must or must not occur.
 */
#include "net/StatusDocuments.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace tarnivelo;

namespace {

// Text that does not parse gives an empty object, so a slip in a case's expected JSON would read
// as "{}".
QJsonObject jsonObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// The included amounts and the budget, as /status.json and /metrics give them for an alert to compare.
TEST(IncludedDocuments, AmountsSetAndTheirUseAndTheBudget)
{
    const struct {
        const char* name;
        std::function<void(rules::TickSnapshot&)> change;
        const char* included; // the JSON of month.included
        std::optional<double> budget;
        std::vector<QByteArray> lines; // in the metrics
        std::vector<QByteArray> absent;
    } cases[] = {
        {"nothing set",
         [](rules::TickSnapshot&) {},
         "{}",
         std::nullopt,
         {},
         {"tarnivelo_included_bytes", "tarnivelo_included_used_bytes", "tarnivelo_budget_euros"}},
        {"total with upload counted, the open connection taken in",
         [](rules::TickSnapshot& s) {
             // With upload counted, the use is 6,000 + 2,000 from the month plus 500 from the open
             // connection: 8,500, or 85 percent. Without it, as in the next case, 6,500 remain.
             s.settings.top.trafinctot = 10'000;
             s.settings.top.trafconsidup = true;
         },
         R"({"total": {"bytes": 10000, "used": 8500, "percent": 85}})",
         std::nullopt,
         {"# TYPE tarnivelo_included_bytes gauge\n", "tarnivelo_included_bytes{class=\"total\"} 10000\n",
          "# TYPE tarnivelo_included_used_bytes gauge\n", "tarnivelo_included_used_bytes{class=\"total\"} 8500\n"},
         {"class=\"national\"} ", "tarnivelo_budget_euros"}},
        {"total with download alone",
         [](rules::TickSnapshot& s) { s.settings.top.trafinctot = 10'000; },
         R"({"total": {"bytes": 10000, "used": 6500, "percent": 65}})",
         std::nullopt,
         {"tarnivelo_included_used_bytes{class=\"total\"} 6500\n"},
         {}},
        {"national and international, counted traffic only",
         [](rules::TickSnapshot& s) {
             // Only the national download of 1,000 is used, not the 4,000 uploaded, as upload is
             // not counted here; 1,000 of 3,000 gives 33 percent.
             s.settings.top.trafincnac = 3'000;
             // One byte less than the use, so the amount is exceeded: used stays at 1,000 while
             // the percentage reads 100.
             s.settings.top.trafincint = 999;
         },
         R"({"national": {"bytes": 3000, "used": 1000, "percent": 33},
             "international": {"bytes": 999, "used": 1000, "percent": 100}})",
         std::nullopt,
         {"tarnivelo_included_bytes{class=\"national\"} 3000\n",
          "tarnivelo_included_used_bytes{class=\"international\"} 1000\n"},
         {"class=\"total\"} "}},
        {"a budget with a decimal comma",
         [](rules::TickSnapshot& s) { s.settings.avisos.orcamento = QStringLiteral("12,5"); },
         "{}",
         12.5,
         {"# TYPE tarnivelo_budget_euros gauge\n", "tarnivelo_budget_euros 12.50\n"},
         {"tarnivelo_included_bytes"}},
        {"a budget that does not read",
         [](rules::TickSnapshot& s) { s.settings.avisos.orcamento = QStringLiteral("doze"); },
         "{}",
         std::nullopt,
         {},
         {"tarnivelo_budget_euros"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rules::TickSnapshot s;
        s.now = QDateTime(QDate(2026, 12, 15), QTime(21, 0));
        s.totals.tot = {6'000, 2'000, 1'000, 4'000, 1'000, 500};
        s.totals.totc = {60'000, 20'000, 10'000, 40'000, 10'000, 5'000}; // all traffic: never what the tariff counts
        s.conn.connected = true;
        s.conn.counted.download = 500;
        // Runs last on a fresh snapshot, so a case can override the base values and leaves nothing
        // behind for the next one.
        c.change(s);

        const QJsonObject month = jsonObject(net::StatusJson(s))[QStringLiteral("month")].toObject();
        // Comparing the whole object also catches a class that should not be there.
        EXPECT_EQ(month[QStringLiteral("included")].toObject(), jsonObject(c.included));
        if (c.budget) {
            EXPECT_DOUBLE_EQ(month[QStringLiteral("budget")].toDouble(), *c.budget);
        } else {
            // An absent key would be undefined, not null, so the budget has to be present in the
            // JSON even when there is none.
            EXPECT_TRUE(month[QStringLiteral("budget")].isNull());
        }

        const QByteArray metrics = net::StatusMetrics(s);
        for (const QByteArray& line : c.lines) {
            EXPECT_TRUE(metrics.contains(line)) << line.constData();
        }
        // In the texts with a class, the brace right after it matters: the month's own series have
        // a further label there and so do not match.
        for (const QByteArray& text : c.absent) {
            EXPECT_FALSE(metrics.contains(text)) << text.constData();
        }
    }
}
