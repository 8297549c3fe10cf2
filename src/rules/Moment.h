#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace tarnivelo::rules {

// A local wall-clock moment without a time zone, held as days since 30-12-1899 with the time of day as the
// fraction. This is also how moments are written to the settings file, so a value read back is the same value.
class Moment {
public:
    Moment() = default;
    explicit Moment(double days) : m_days(days) {}

    static Moment fromDateTime(const QDateTime& local);
    static Moment fromDate(const QDate& date, const QTime& time = QTime(0, 0));

    double days() const { return m_days; }
    QDate date() const;
    QTime time() const;
    QDateTime toDateTime() const;
    int hour() const { return time().hour(); }
    bool isWeekend() const;

    // "dd-mm-yyyy" and "hh:mm:ss", whatever the user's locale.
    QString formatDate() const;
    QString formatTime() const;

    Moment addSeconds(qint64 seconds) const { return Moment(m_days + static_cast<double>(seconds) / 86400.0); }
    auto operator<=>(const Moment&) const = default;

private:
    double m_days = 0.0;
};

} // namespace tarnivelo::rules
