#include "rules/AvisoRules.h"

#include "rules/AvisoSettings.h"
#include "rules/Calendar.h"
#include "rules/Formatting.h"
#include "rules/IncludedTraffic.h"
#include "rules/MonthSoFar.h"

#include <cmath>
#include <optional>

namespace tarnivelo::rules {

namespace {

const QString kOrcamento = QStringLiteral("orcamento");

// The estimate of the first two days rests on too little traffic to tell anything.
constexpr double kEstimateQuietDays = 2.0;

struct ScopeWords {
    QString id;   // the start of the warnings' ids
    QString name; // as the texts name the traffic
};

ScopeWords wordsOf(TrafficScope scope)
{
    switch (scope) {
    case TrafficScope::National: return {QStringLiteral("nac"), QStringLiteral("nacional")};
    case TrafficScope::International: return {QStringLiteral("int"), QStringLiteral("internacional")};
    case TrafficScope::Total: break;
    }
    return {QStringLiteral("tot"), QStringLiteral("total")};
}

// Only the highest threshold reached is told: after a first start deep in the month, "80%" and then "100%" in
// the same second would say less than "100%" alone. The lower ones are remembered with it, so they never come
// later either.
void thresholdAvisos(const IncludedTraffic& amount, const QList<int>& limiares, const QStringList& given,
                     AvisosDue& due)
{
    const ScopeWords words = wordsOf(amount.scope);
    std::optional<int> highest;
    for (const int percent : limiares) {
        if (amount.percentUsed() < percent) {
            break;
        }
        highest = percent;
        const QString id = words.id + QString::number(percent);
        if (!given.contains(id)) {
            due.ids.append(id);
        }
    }
    if (!highest || given.contains(words.id + QString::number(*highest))) {
        return;
    }
    due.avisos.append(
        {words.id + QString::number(*highest),
         QStringLiteral("Já usou %1% do tráfego %2 incluído: %3 de %4.")
             .arg(QString::number(*highest), words.name, FormatBytes(amount.used), FormatBytes(amount.bytes))});
}

void estimateAviso(const IncludedTraffic& amount, const Calendar& calendar, const Moment& now, const QStringList& given,
                   AvisosDue& due)
{
    const ScopeWords words = wordsOf(amount.scope);
    const QString id = QStringLiteral("est") + words.id;
    // An amount already used up is told by its thresholds; an end date in the past would only confuse.
    if (given.contains(id) || amount.used >= amount.bytes) {
        return;
    }
    const std::optional<QDate> start = calendar.PeriodStart();
    if (!start) {
        return;
    }
    const double startDays = Moment::fromDate(*start).days();
    const double elapsed = now.days() - startDays;
    if (!(elapsed >= kEstimateQuietDays)) {
        return;
    }
    if (calendar.EstimateMonthCount(amount.used, now) <= amount.bytes) {
        return;
    }
    // The day on which the month's rate so far reaches the amount; before the next reset, since the estimate
    // for the whole month passes it.
    const Moment end(startDays + elapsed * static_cast<double>(amount.bytes) / static_cast<double>(amount.used));
    due.ids.append(id);
    due.avisos.append(
        {id, QStringLiteral("Ao ritmo actual, o tráfego %1 incluído acaba a %2.").arg(words.name, end.formatDate())});
}

// Compared in whole cents, as the text shows them: a cost of 10.004 does not "pass" a budget of 10.00.
void budgetAviso(const Avisos& avisos, double cost, const QStringList& given, AvisosDue& due)
{
    const std::optional<std::optional<double>> orcamento = ParseOrcamento(avisos.orcamento);
    if (!orcamento || !*orcamento || given.contains(kOrcamento)) {
        return;
    }
    const double budget = **orcamento;
    if (!(std::round(cost * 100.0) > std::round(budget * 100.0))) {
        return;
    }
    due.ids.append(kOrcamento);
    due.avisos.append({kOrcamento, QStringLiteral("O custo do mês (%1 %3) passou o orçamento de %2 %3.")
                                       .arg(FormatMoney(cost), FormatMoney(budget), kEuro)});
}

} // namespace

AvisosDue DueAvisos(const Settings& settings, const MonthTotals& totals, const CurrentConnection& conn,
                    const QDateTime& now)
{
    AvisosDue due;
    const std::optional<QList<int>> limiares = ParseLimiares(settings.avisos.limiares);
    if (!settings.avisos.activos || !limiares) {
        return due;
    }
    const QStringList given = AvisadosIds(totals.avisados);
    const MonthSoFar month = MonthSoFarOf(totals, conn);
    const QList<IncludedTraffic> amounts = IncludedTrafficOf(settings.top, month.tot);
    for (const IncludedTraffic& amount : amounts) {
        thresholdAvisos(amount, *limiares, given, due);
    }

    // The calendar works on records of its own; these are copies.
    Settings calendarSettings = settings;
    MonthTotals calendarTotals = totals;
    const Calendar calendar(calendarSettings, calendarTotals);
    const Moment moment = Moment::fromDateTime(now);
    for (const IncludedTraffic& amount : amounts) {
        estimateAviso(amount, calendar, moment, given, due);
    }

    budgetAviso(settings.avisos, month.cost(), given, due);
    return due;
}

QStringList AvisadosIds(const QString& avisados)
{
    QStringList ids;
    for (const QString& id : avisados.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) {
            ids.append(trimmed);
        }
    }
    return ids;
}

QString AvisadosText(const QStringList& ids)
{
    return ids.join(QLatin1Char(','));
}

} // namespace tarnivelo::rules
