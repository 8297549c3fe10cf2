#pragma once

#include "store/LogRow.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace tarnivelo::storetest {

// The whole file as it is on disk; empty when it cannot be read.
inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's content; the test fails when it cannot.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

// A log row as one text: its kind ("C" or "T"), its texts and its counters, "|" between them.
inline QString flatten(const store::LogRow& r)
{
    QStringList parts{r.totals ? QStringLiteral("T") : QStringLiteral("C"),
                      r.date(),
                      r.time(),
                      r.duration(),
                      r.cost(),
                      r.period(),
                      r.name(),
                      r.address()};
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        parts << QString::number(r.counters[i]);
    }
    return parts.join(QLatin1Char('|'));
}

inline QStringList flatten(const std::vector<store::LogRow>& rows)
{
    QStringList out;
    for (const store::LogRow& r : rows) {
        out << flatten(r);
    }
    return out;
}

} // namespace tarnivelo::storetest
