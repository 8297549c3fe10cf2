/*
 * Builds SNTP requests, checks the replies and converts between Unix nanoseconds and 64-bit NTP
 * timestamps, which hold seconds in the upper half and a binary fraction in the lower. The
 * transmit value put into a request must be passed to CheckSntpReply() as well, since it ties the
 * reply to the request. Nothing here touches a socket or a clock.
 */
#include "net/Sntp.h"

namespace tarnivelo::net {

namespace {

constexpr qint64 kEpochOffset = 2'208'988'800; // seconds from 1900-01-01 to 1970-01-01
constexpr qint64 kNsPerSecond = 1'000'000'000;

// Reads eight bytes, highest first; the packet must reach at + 8. The cast stops bytes above 127
// from being sign-extended.
quint64 readTimestamp(const QByteArray& packet, int at)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | static_cast<unsigned char>(packet[at + i]);
    }
    return value;
}

} // namespace

quint64 ToNtpTimestamp(qint64 unixNs)
{
    qint64 seconds = unixNs / kNsPerSecond;
    qint64 nanos = unixNs % kNsPerSecond;
    // Division truncates towards zero, but the fraction must be positive: -1 ns becomes second -1
    // plus 999999999 ns.
    if (nanos < 0) {
        nanos += kNsPerSecond;
        --seconds;
    }
    const auto ntpSeconds = static_cast<quint32>(static_cast<quint64>(seconds + kEpochOffset));
    // nanos is below 2^30, so the shift fits in 64 bits. Half a second gives 2^31.
    const quint64 fraction = (static_cast<quint64>(nanos) << 32) / kNsPerSecond;
    return (static_cast<quint64>(ntpSeconds) << 32) | fraction;
}

qint64 FromNtpTimestamp(quint64 ntp)
{
    const quint64 ntpSeconds = ntp >> 32;
    const quint64 fraction = ntp & 0xFFFFFFFFu;
    qint64 seconds = static_cast<qint64>(ntpSeconds) - kEpochOffset;
    // A clear top bit is taken as the next era: 0 seconds maps to Unix second 2085978496, not to
    // 1900.
    if ((ntpSeconds & 0x80000000u) == 0) {
        seconds += qint64(1) << 32; // era 1, from 7 February 2036
    }
    // Rounded to the nearest nanosecond, so that a Unix time goes there and back unchanged.
    const auto nanos = static_cast<qint64>((fraction * kNsPerSecond + (quint64(1) << 31)) >> 32);
    return seconds * kNsPerSecond + nanos;
}

QByteArray BuildSntpRequest(quint64 transmit)
{
    QByteArray packet(kSntpPacketSize, '\0');
    packet[0] = static_cast<char>((0 << 6) | (4 << 3) | 3); // no leap warning, version 4, client
    for (int i = 0; i < 8; ++i) {
        packet[40 + i] = static_cast<char>(transmit >> (56 - 8 * i));
    }
    return packet;
}

SntpAnswer CheckSntpReply(const QByteArray& packet, quint64 transmit, qint64 t1, qint64 t4)
{
    SntpAnswer answer;
    if (packet.size() < kSntpPacketSize) {
        answer.verdict = SntpVerdict::TooShort;
        return answer;
    }
    const auto first = static_cast<unsigned char>(packet[0]);
    const int leap = first >> 6;
    const int mode = first & 7;
    const int stratum = static_cast<unsigned char>(packet[1]);
    // A server echoes the request's transmit time here. Checked before the other fields, so that a
    // stray packet's contents are not interpreted.
    if (readTimestamp(packet, 24) != transmit) {
        answer.verdict = SntpVerdict::WrongOrigin;
        return answer;
    }
    if (mode != 4 && mode != 5) {
        answer.verdict = SntpVerdict::WrongMode;
        return answer;
    }
    if (stratum == 0) {
        answer.verdict = SntpVerdict::KissOfDeath;
        // With stratum 0 these four bytes hold an ASCII code such as RATE; zero padding is
        // removed.
        answer.kissCode = QString::fromLatin1(packet.sliced(12, 4)).remove(QChar(u'\0'));
        return answer;
    }
    if (leap == 3 || stratum > 15) {
        answer.verdict = SntpVerdict::Unsynchronised;
        return answer;
    }
    const quint64 transmitted = readTimestamp(packet, 40);
    // Zero means no time was given; converted, it would pass for a date in 2036.
    if (transmitted == 0) {
        answer.verdict = SntpVerdict::NoTransmitTime;
        return answer;
    }
    const qint64 t2 = FromNtpTimestamp(readTimestamp(packet, 32));
    const qint64 t3 = FromNtpTimestamp(transmitted);
    // Halved separately: the sum of two differences of times far apart could leave the 64-bit range.
    answer.offsetNs = (t2 - t1) / 2 + (t3 - t4) / 2;
    // Round trip less the server's own time. With t1=0, t2=110, t3=120 and t4=30, the offset is
    // 55+45=100 and the delay 30-10=20.
    answer.delayNs = (t4 - t1) - (t3 - t2);
    answer.verdict = SntpVerdict::Good;
    return answer;
}

} // namespace tarnivelo::net
