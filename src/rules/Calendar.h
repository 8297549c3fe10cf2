#pragma once

#include "rules/Moment.h"
#include "rules/MonthTotals.h"
#include "rules/Settings.h"

#include <QDate>
#include <QString>

#include <optional>

namespace tarnivelo::rules {

QDate EasterSunday(int year);
// The holiday's name, or empty. A moveable feast on a fixed holiday's date wins.
QString HolidayName(const QDate& day);
// "Económico" or "Normal".
QString PeriodName(bool econ);
// year × 12 + month.
quint16 MonthIndex(const QDate& date);
// The MonthIndex of the accounting month that holds `day` when the month resets on `resetDay`: a day before the
// reset day still belongs to the month that began in the calendar month before.
quint16 AccountingMonthOf(const QDate& day, quint16 resetDay);

// Tariff periods, no-count windows and the accounting month. Every moment is passed in; nothing here reads a clock.
class Calendar {
public:
    Calendar(Settings& settings, MonthTotals& totals);

    // Also refreshes feriado().
    bool IsEconomicPeriod(const Moment& moment);
    bool IsTrafficCounted(const Moment& inicio, const Moment& now) const;
    // Sets diareset and re-anchors mur on today, so a change of reset day never makes a reset due by itself.
    void SetResetDay(quint16 day, const QDate& today);

    // Bounds of the accounting month mur; empty when the reset day does not exist in that calendar month.
    std::optional<QDate> PeriodStart() const;
    std::optional<QDate> NextReset() const;
    double EstimateMonthAmount(double x, const Moment& now) const;
    qint64 EstimateMonthCount(qint64 n, const Moment& now) const;
    quint8 PeriodProgress(const Moment& now) const;

    const QString& feriado() const { return m_feriado; }

private:
    Settings& m_settings;
    MonthTotals& m_totals;
    QString m_feriado;
};

} // namespace tarnivelo::rules
