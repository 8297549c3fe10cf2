#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

namespace tarnivelo::net {

// The SNTP exchange of RFC 4330 without the network: the request packet, the checks on the reply, the offset.
// Times are nanoseconds since the Unix epoch; NTP timestamps are the 64-bit fixed-point values of the packet.

// NTP timestamp of a Unix time (within the era that holds it).
quint64 ToNtpTimestamp(qint64 unixNs);
// Unix time of an NTP timestamp: seconds with the top bit set belong to 1968-2036, the others to 2036-2104.
qint64 FromNtpTimestamp(quint64 ntp);

inline constexpr int kSntpPacketSize = 48;

// A client request: version 4, client mode, everything zero but the transmit timestamp.
QByteArray BuildSntpRequest(quint64 transmit);

enum class SntpVerdict {
    Good,
    TooShort,       // fewer than 48 bytes
    WrongOrigin,    // not the answer to our request
    WrongMode,      // not a server's (or broadcast) answer
    KissOfDeath,    // stratum 0: the server refuses (its kiss code is in `kissCode`)
    Unsynchronised, // leap indicator 3 or stratum above 15: the server's clock is not set
    NoTransmitTime, // the server's transmit timestamp is zero
};

struct SntpAnswer {
    SntpVerdict verdict = SntpVerdict::TooShort;
    qint64 offsetNs = 0; // what to add to the local clock
    qint64 delayNs = 0;  // round trip, less the server's own time
    QString kissCode;    // for a kiss-o'-death, e.g. "RATE" or "DENY"
};

// Checks a reply against the request sent with `transmit` at local time t1 and received at local time t4, and
// works out the offset: ((T2 - T1) + (T3 - T4)) / 2, i.e. the server's time at t4 is T3 plus half the delay.
SntpAnswer CheckSntpReply(const QByteArray& packet, quint64 transmit, qint64 t1, qint64 t4);

} // namespace tarnivelo::net
