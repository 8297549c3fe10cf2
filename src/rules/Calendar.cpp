#include "rules/Calendar.h"

#include <cmath>
#include <limits>

namespace tarnivelo::rules {

namespace {

struct FixedHoliday {
    quint8 day;
    quint8 month;
    const char16_t* name;
};

// Order matters: a later match replaces an earlier one.
constexpr FixedHoliday kFixedHolidays[] = {
    {1, 1, u"Ano Novo"},
    {25, 4, u"Dia da Liberdade"},
    {1, 5, u"Dia do Trabalhador"},
    {10, 6, u"Dia de Portugal e de Camões"},
    {15, 8, u"Assunção de Nossa Senhora"},
    {5, 10, u"Implantação da República"},
    {1, 11, u"Dia de Todos-os-Santos"},
    {1, 12, u"Restauração da Independência"},
    {8, 12, u"Imaculada Conceição"},
    {25, 12, u"Natal"},
};

struct MoveableHoliday {
    int offset; // whole days from Easter Sunday
    const char16_t* name;
};

// Checked after the fixed table, so Corpus Christi on 10 June is reported as such.
constexpr MoveableHoliday kMoveableHolidays[] = {
    {0, u"Domingo de Pascoa"},
    {-2, u"Sexta-Feira Santa"},
    {-47, u"Terça-feira de Carnaval"},
    {60, u"Corpo de Deus"},
};

// Nearest integer, halves to the even neighbour, whatever the floating-point rounding mode in force.
double roundHalfEven(double v)
{
    if (std::fabs(v - std::trunc(v)) == 0.5) {
        return 2.0 * std::round(v / 2.0);
    }
    return std::round(v);
}

// A no-count bound is stored as hour + minutes / 100 (22.3 is 22:30). The minutes are rounded because the
// fraction of a decimal value is never exact. NaN when the stored value is not a number.
double windowMinutes(double coded)
{
    if (!std::isfinite(coded)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double hour = std::trunc(coded);
    return hour * 60.0 + std::round((coded - hour) * 100.0);
}

std::optional<QDate> dateOf(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

} // namespace

QDate EasterSunday(int year)
{
    if (year < 1) {
        return {};
    }
    // 64-bit throughout so that no year an int can hold overflows.
    const qint64 y = year;
    const qint64 g = y % 19;
    const qint64 c = y / 100;
    const qint64 h = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
    const qint64 i = h - (h / 28) * (1 - (h / 28) * (29 / (h + 1)) * ((21 - g) / 11));
    const qint64 j = (y + y / 4 + i + 2 - c + c / 4) % 7;
    const qint64 l = i - j;
    const qint64 month = 3 + (l + 40) / 44;
    const qint64 day = l + 28 - 31 * (month / 4);
    return QDate(year, static_cast<int>(month), static_cast<int>(day));
}

QString HolidayName(const QDate& day)
{
    QString name;
    if (!day.isValid()) {
        return name;
    }
    for (const FixedHoliday& holiday : kFixedHolidays) {
        if (day.month() == holiday.month && day.day() == holiday.day) {
            name = QString::fromUtf16(holiday.name);
        }
    }
    const QDate easter = EasterSunday(day.year());
    if (easter.isValid()) {
        for (const MoveableHoliday& holiday : kMoveableHolidays) {
            if (day == easter.addDays(holiday.offset)) {
                name = QString::fromUtf16(holiday.name);
            }
        }
    }
    return name;
}

QString PeriodName(bool econ)
{
    return econ ? QStringLiteral("Económico") : QStringLiteral("Normal");
}

quint16 MonthIndex(const QDate& date)
{
    return static_cast<quint16>(date.year() * 12 + date.month());
}

Calendar::Calendar(Settings& settings, MonthTotals& totals) : m_settings(settings), m_totals(totals) {}

bool Calendar::IsEconomicPeriod(const Moment& moment)
{
    const int h = moment.hour();
    const int start = m_settings.tarifario.hipeco;
    const int end = m_settings.tarifario.hfpeco;
    bool econ = true;
    if (start > end) {
        econ = h < end || h >= start;
    } else if (start < end) {
        econ = start <= h && h < end;
    }
    if (moment.isWeekend()) {
        econ = true;
    }
    m_feriado = HolidayName(moment.date());
    if (!m_feriado.isEmpty()) {
        econ = true;
    }
    return econ;
}

bool Calendar::IsTrafficCounted(const Moment& inicio, const Moment& now) const
{
    const Options& top = m_settings.top;
    bool counted = true;
    if (top.nctp) {
        const QTime time = (top.nctconsini ? inicio : now).time();
        const double t = time.hour() * 60 + time.minute();
        const double s = windowMinutes(top.hinct);
        const double e = windowMinutes(top.hfnct);
        if (std::isnan(s) || std::isnan(e)) {
            // A bound that is not a number describes no window at all.
            counted = true;
        } else if (s < e) {
            counted = t < s || t >= e;
        } else if (s > e) {
            counted = e <= t && t < s;
        } else {
            counted = false;
        }
        if (top.exceptfdsfer && (now.isWeekend() || !m_feriado.isEmpty())) {
            counted = true;
        }
    }
    if (top.nctfds && now.isWeekend()) {
        counted = false;
    }
    return counted;
}

quint16 AccountingMonthOf(const QDate& day, quint16 resetDay)
{
    const int index = MonthIndex(day);
    return static_cast<quint16>(day.day() < resetDay ? index - 1 : index);
}

void Calendar::SetResetDay(quint16 day, const QDate& today)
{
    m_totals.mur = AccountingMonthOf(today, day);
    m_settings.top.diareset = day;
}

std::optional<QDate> Calendar::PeriodStart() const
{
    // mur 0 gives month 0 here, which no calendar has.
    const int m = m_totals.mur;
    return dateOf((m - 1) / 12, (m - 1) % 12 + 1, m_settings.top.diareset);
}

std::optional<QDate> Calendar::NextReset() const
{
    const int m = m_totals.mur;
    return dateOf(m / 12, m % 12 + 1, m_settings.top.diareset);
}

namespace {

// Month length and elapsed days of the accounting month, or nothing when the month has no bounds.
struct MonthSpan {
    double length = 0.0;
    double elapsed = 0.0;
};

std::optional<MonthSpan> spanOf(const Options& top, const std::optional<QDate>& start, const std::optional<QDate>& next,
                                const Moment& now)
{
    if (top.diareset == 0 || !start || !next) {
        return std::nullopt;
    }
    MonthSpan span;
    span.length = static_cast<double>(start->daysTo(*next));
    span.elapsed = now.days() - Moment::fromDate(*start).days();
    return span;
}

} // namespace

double Calendar::EstimateMonthAmount(double x, const Moment& now) const
{
    const std::optional<MonthSpan> span = spanOf(m_settings.top, PeriodStart(), NextReset(), now);
    if (!span) {
        return 0.0;
    }
    // Less than a day gone would blow the estimate up; a moment that is not a number counts as a day too.
    const double elapsed = span->elapsed >= 1.0 ? span->elapsed : 1.0;
    return x * span->length / elapsed;
}

qint64 Calendar::EstimateMonthCount(qint64 n, const Moment& now) const
{
    const double estimate = roundHalfEven(EstimateMonthAmount(static_cast<double>(n), now));
    // A huge count times the month length can leave the 64-bit range; converting that would be undefined.
    constexpr double limit = 9223372036854774784.0; // largest double below 2^63
    if (std::isnan(estimate)) {
        return 0;
    }
    if (estimate >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    if (estimate <= -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(estimate);
}

quint8 Calendar::PeriodProgress(const Moment& now) const
{
    const std::optional<MonthSpan> span = spanOf(m_settings.top, PeriodStart(), NextReset(), now);
    if (!span || span->length <= 0.0) {
        return 0;
    }
    const double percent = roundHalfEven(100.0 * span->elapsed / span->length);
    // Low 8 bits of the whole percentage, taken exactly for any finite value, so that out-of-range progress
    // wraps as an 8-bit count instead of overflowing a conversion.
    double low = std::fmod(percent, 256.0);
    if (std::isnan(low)) {
        return 0;
    }
    if (low < 0.0) {
        low += 256.0;
    }
    return static_cast<quint8>(low);
}

} // namespace tarnivelo::rules
