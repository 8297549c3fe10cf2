/*
 * Buffers both directions of a connected socket and puts time limits on its waits. Received bytes
 * collect in m_in, where m_inStart marks the first unread one; written bytes collect in m_out
 * until flush() sends them. An empty input buffer makes read() call receive(), which flushes
 * before it takes more from the socket. A failed send sets m_failed, and writes are refused from
 * then on.
 */
#include "net/ConnectionStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace tarnivelo::net {

namespace {

constexpr std::size_t kReceiveBytes = 16 * 1024;
// Beyond this much written and unsent, the library's output goes out before it writes more.
constexpr std::size_t kMostUnsentBytes = 64 * 1024;

int millisecondsUntil(ConnectionStream::Clock::time_point deadline)
{
    // Rounded up, so 0.4 ms left waits 1 ms instead of polling in a busy loop. The lower bound
    // matters because poll() takes a negative timeout as endless.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ConnectionStream::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1'000'000));
}

bool waitFor(int socket, short events, ConnectionStream::Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        // Errors and hang-ups count as ready too; the recv or send that follows reports them.
        if (ready > 0) {
            return true;
        }
        // A signal only restarts the wait, with the time left computed again from the same
        // deadline.
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

void addressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof(host), service, sizeof(service),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host;
    // An IPv4 client on an IPv6 socket appears in mapped form; the prefix goes, leaving the plain
    // dotted address.
    if (ip.starts_with("::ffff:") && ip.find('.') != std::string::npos) {
        ip.erase(0, 7);
    }
    port = std::atoi(service);
}

} // namespace

ConnectionStream::ConnectionStream(int socket, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : m_socket(socket), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        addressOf(address, length, m_remoteAddress, m_remotePort);
    }
    // getpeername() may have overwritten the length, so it is set again.
    length = sizeof(address);
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        addressOf(address, length, m_localAddress, m_localPort);
    }
}

bool ConnectionStream::is_readable() const
{
    return m_inStart < m_in.size() || waitFor(m_socket, POLLIN, Clock::now() + m_readTimeout);
}

bool ConnectionStream::is_writable() const
{
    // Does not ask the socket: a slow peer shows up only when flush() times out.
    return !m_failed;
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    // Waits only when nothing is buffered, so a read may return fewer bytes than asked. Close,
    // timeout and error all give -1.
    if (m_inStart == m_in.size() && !receive(Clock::now() + m_readTimeout)) {
        return -1;
    }
    const std::size_t count = std::min(size, m_in.size() - m_inStart);
    std::memcpy(ptr, m_in.data() + m_inStart, count);
    m_inStart += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (m_failed) {
        return -1;
    }
    m_out.append(ptr, size);
    // Success here can mean only buffered: exactly 64 KiB stays in memory, one byte more sends
    // everything.
    if (m_out.size() > kMostUnsentBytes && !flush()) {
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_remoteAddress;
    port = m_remotePort;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = m_localAddress;
    port = m_localPort;
}

std::string_view ConnectionStream::pending() const
{
    // The view points into m_in, so receive() or replacePending() can invalidate it.
    return std::string_view(m_in).substr(m_inStart);
}

void ConnectionStream::replacePending(std::size_t length, const std::string& bytes)
{
    // m_inStart stays put, so the next read begins with the replacement.
    m_in.replace(m_inStart, length, bytes);
}

bool ConnectionStream::receive(Clock::time_point deadline)
{
    // A client that waits for an answer before it sends more (100-continue) must have it first.
    if (!flush()) {
        return false;
    }
    if (m_inStart == m_in.size()) {
        m_in.clear();
        m_inStart = 0;
    }
    for (;;) {
        const std::size_t had = m_in.size();
        // Grows for the largest read, then shrinks to what came: with 100 bytes held, 20 received
        // leave 120, and an error leaves 100.
        m_in.resize(had + kReceiveBytes);
        const ssize_t got = ::recv(m_socket, m_in.data() + had, kReceiveBytes, MSG_DONTWAIT);
        m_in.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got > 0) {
            return true;
        }
        // Zero means the peer closed and sets no errno, so it is tested first.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            !waitFor(m_socket, POLLIN, deadline)) {
            return false;
        }
    }
}

bool ConnectionStream::flush()
{
    // One deadline covers the whole buffer, so a peer taking a few bytes at a time cannot extend
    // it.
    const Clock::time_point deadline = Clock::now() + m_writeTimeout;
    std::size_t sent = 0;
    while (!m_failed && sent < m_out.size()) {
        const ssize_t count = ::send(m_socket, m_out.data() + sent, m_out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                   !waitFor(m_socket, POLLOUT, deadline)) {
            m_failed = true;
        }
    }
    // After a failure the unsent rest is dropped as well.
    m_out.clear();
    return !m_failed;
}

} // namespace tarnivelo::net
