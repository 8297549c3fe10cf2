#pragma once

#include "rules/CurrentConnection.h"
#include "store/ConnectionLog.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace tarnivelo::benchsupport {

// The next number of the logs' generator: the same seed gives the same log on every machine.
inline quint32 NextSample(quint32& seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// The i-th connection of a made-up log of years: about 200 connections a day, with and without a public address.
inline QString SampleConnectionLine(int i, quint32& seed)
{
    auto next = [&seed] { return NextSample(seed); };
    static const QString names[] = {QStringLiteral("Vodafone Net"), QStringLiteral("Ligação móvel €"),
                                    QStringLiteral("eth0"), QStringLiteral("Intel(R) Ethernet Connection I219-V")};
    rules::CurrentConnection conn;
    conn.inicio = rules::Moment::fromDate(QDate(2024, 1, 1).addDays(i / 200),
                                          QTime(0, 0).addSecs(static_cast<int>(next() % 86400)));
    conn.sduracao = next() % 20000;
    conn.custol = (next() % 100000) / 100.0;
    conn.econ = (next() & 1) != 0;
    conn.nomlig = names[next() % 4];
    conn.counted.download = static_cast<qint64>(next()) * 97;
    conn.counted.upload = static_cast<qint64>(next()) * 13;
    conn.counted.downnac = next() % 100000000;
    conn.counted.upnac = next() % 1000000;
    conn.counted.downint = next() % 100000000;
    conn.counted.upint = next() % 1000000;
    if (next() % 3 != 0) {
        conn.ippub =
            QStringLiteral("%1.%2.%3.%4").arg(next() % 256).arg(next() % 256).arg(next() % 256).arg(next() % 256);
    }
    return store::ConnectionLog::ConnectionLine(conn);
}

} // namespace tarnivelo::benchsupport
