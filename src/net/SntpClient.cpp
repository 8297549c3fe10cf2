/*
 * Asks a time server how far the local clock is off, over UDP, and sets the system clock. A query
 * resolves the host, takes the first address that accepts a connected socket, sends one request
 * and reads datagrams until one settles the matter or the deadline passes. The functions of
 * net/Sntp.h build the packet and judge the reply; the code here supplies the sockets and clock
 * readings. A query only reports the offset: applying it is left to the caller.
 */
#include "net/SntpClient.h"

#include "store/UniqueFd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::net {

namespace {

constexpr qint64 kNsPerMs = 1'000'000;

// Serves the deadline alone: this clock does not jump when the system time is set, so a change of
// time during the wait cannot stretch or cut it.
qint64 monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QString verdictText(const SntpAnswer& answer)
{
    switch (answer.verdict) {
    case SntpVerdict::Good: return {};
    case SntpVerdict::TooShort: return QStringLiteral("short reply");
    case SntpVerdict::WrongOrigin: return QStringLiteral("reply to another request");
    case SntpVerdict::WrongMode: return QStringLiteral("not a server's reply");
    case SntpVerdict::KissOfDeath: return QStringLiteral("refused by the server (%1)").arg(answer.kissCode);
    case SntpVerdict::Unsynchronised: return QStringLiteral("the server's clock is not synchronised");
    case SntpVerdict::NoTransmitTime: return QStringLiteral("reply without a time");
    }
    return {};
}

} // namespace

qint64 RealtimeNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

SntpResult QuerySntp(const QString& server, int port, int timeoutMs)
{
    SntpResult result;
    if (port <= 0 || port > 65535) {
        result.error = QStringLiteral("bad port");
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray host = server.trimmed().toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (host.isEmpty() || ::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0 || !found) {
        result.error = QStringLiteral("name lookup failed");
        return result;
    }
    store::UniqueFd fd;
    // Connecting a UDP socket sends nothing, so success does not show that a server listens there;
    // if none answers, the later addresses are not tried.
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        store::UniqueFd candidate(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        // Connected, so the kernel drops datagrams from anyone but the server.
        if (candidate.valid() && ::connect(candidate.get(), ai->ai_addr, ai->ai_addrlen) == 0) {
            fd = std::move(candidate);
            break;
        }
    }
    ::freeaddrinfo(found);
    if (!fd.valid()) {
        result.error = QStringLiteral("no socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }

    // Read after the lookup, so that the time spent resolving the name does not count as network
    // delay.
    const qint64 t1 = RealtimeNs();
    const quint64 transmit = ToNtpTimestamp(t1);
    const QByteArray request = BuildSntpRequest(transmit);
    if (::send(fd.get(), request.constData(), size_t(request.size()), 0) != request.size()) {
        result.error = QStringLiteral("send failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    const qint64 deadline = monotonicNs() + qint64(timeoutMs) * kNsPerMs;
    for (;;) {
        const qint64 left = deadline - monotonicNs();
        if (left <= 0) {
            result.error = QStringLiteral("no answer");
            return result;
        }
        pollfd pfd{fd.get(), POLLIN, 0};
        // Rounded up to whole milliseconds: with 400,000 ns left this waits 1 ms, where rounding
        // down would give 0 and spin until the deadline.
        const int ready = ::poll(&pfd, 1, int((left + kNsPerMs - 1) / kNsPerMs));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue; // the deadline check ends the wait
        }
        QByteArray reply(512, '\0');
        const ssize_t n = ::recv(fd.get(), reply.data(), size_t(reply.size()), 0);
        // Taken straight after the receive, before any other work, because a later reading would
        // count as network delay and shift the offset.
        const qint64 t4 = RealtimeNs();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            // ECONNREFUSED and the like: nobody serves that port.
            result.error = QStringLiteral("receive failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return result;
        }
        // Cuts the zero padding, so that the length check sees the bytes received and not 512.
        reply.truncate(n);
        const SntpAnswer answer = CheckSntpReply(reply, transmit, t1, t4);
        if (answer.verdict == SntpVerdict::WrongOrigin || answer.verdict == SntpVerdict::TooShort) {
            continue; // a stray or forged datagram; the real answer may still come
        }
        if (answer.verdict != SntpVerdict::Good) {
            result.error = verdictText(answer);
            return result;
        }
        result.ok = true;
        result.offsetNs = answer.offsetNs;
        return result;
    }
}

bool SetSystemClock(qint64 unixNs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(unixNs / 1'000'000'000);
    // The remainder is the part below a second: 1,500,000,001 ns becomes 1 s and 500,000,001 ns.
    ts.tv_nsec = static_cast<long>(unixNs % 1'000'000'000);
    if (::clock_settime(CLOCK_REALTIME, &ts) == 0) {
        return true;
    }
    // Only a missing permission is worth the second way; any other error is final.
    if (errno != EPERM) {
        return false;
    }
    // Without CAP_SYS_TIME: timedated asks the user through polkit. It refuses while automatic
    // synchronisation is on, which is a failure like any other.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
    // SetTime takes microseconds; false makes the value absolute rather than a shift, and true
    // allows the user to be asked.
    call << QVariant::fromValue<qint64>(unixNs / 1000) << false << true;
    call.setInteractiveAuthorizationAllowed(true);
    // Blocks the calling thread for up to two minutes, which leaves the user time to answer the
    // prompt.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 120'000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace tarnivelo::net
