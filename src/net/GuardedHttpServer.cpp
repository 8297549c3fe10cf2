#include "net/GuardedHttpServer.h"

#include "net/ConnectionStream.h"
#include "net/RequestHead.h"

#include <algorithm>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::net {

namespace {

// How long a head may take to arrive before its connection counts as one whose head is still arriving. Long
// enough that a client busy opening hundreds of connections on a loaded machine has sent its requests by then.
constexpr std::chrono::milliseconds kMoment{250};

// Methods whose body the library reads before routing; any other request that announces a body leaves it
// unread on the connection, which then cannot carry another request.
bool bodyLeftUnread(const httplib::Request& request)
{
    const bool announced = request.has_header("Transfer-Encoding") ||
                           request.get_header_value("Content-Length").find_first_not_of('0') != std::string::npos;
    const std::string& method = request.method;
    return announced && method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE";
}

} // namespace

void GuardedHttpServer::refuse(ConnectionStream& stream, int status) const
{
    const std::string response = m_refusal(status);
    stream.write(response.data(), response.size());
}

GuardedHttpServer::GuardedHttpServer(const Limits& limits, Refusal refusal)
    : m_limits(limits), m_refusal(std::move(refusal)), m_pendingHeads(limits.pendingHeadsPerAddress)
{
}

HeadVerdict GuardedHttpServer::readHead(ConnectionStream& stream, ConnectionStream::Clock::time_point deadline)
{
    // A client that sends its request at once (a browser, a dashboard, a benchmark of hundreds of connections) has
    // it here within a moment, and is never counted among the heads still arriving.
    HeadVerdict head = InspectRequestHead(stream.pending());
    const ConnectionStream::Clock::time_point moment = ConnectionStream::Clock::now() + kMoment;
    while (head.kind == HeadVerdict::Kind::Incomplete && stream.receive(std::min(moment, deadline))) {
        head = InspectRequestHead(stream.pending());
    }
    if (head.kind != HeadVerdict::Kind::Incomplete || ConnectionStream::Clock::now() >= deadline) {
        return head;
    }
    m_pendingHeads.enter(stream.remoteAddress(), stream.socket());
    while (head.kind == HeadVerdict::Kind::Incomplete && stream.receive(deadline)) {
        head = InspectRequestHead(stream.pending());
    }
    m_pendingHeads.leave(stream.remoteAddress(), stream.socket());
    return head;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    ConnectionStream stream(sock, m_limits.readTimeout, m_limits.writeTimeout);
    // The first head's deadline runs from the connection's start; later ones from their first byte, after a wait
    // of at most the keep-alive time.
    ConnectionStream::Clock::time_point headStart = ConnectionStream::Clock::now();
    for (std::size_t served = 0; served < m_limits.requestsPerConnection && svr_sock_ != INVALID_SOCKET; ++served) {
        if (served > 0) {
            if (stream.pending().empty() && !stream.receive(ConnectionStream::Clock::now() + m_limits.keepAlive)) {
                break;
            }
            headStart = ConnectionStream::Clock::now();
        }
        const HeadVerdict head = readHead(stream, headStart + m_limits.headDeadline);
        if (head.kind == HeadVerdict::Kind::Refused) {
            refuse(stream, head.status);
        } else if (head.kind == HeadVerdict::Kind::Incomplete && !stream.pending().empty()) {
            refuse(stream, 408);
        }
        if (head.kind != HeadVerdict::Kind::Complete) {
            break;
        }
        stream.replacePending(head.length, WithoutRangeHeader(stream.pending().substr(0, head.length)));
        bool clientCloses = false;
        bool unreadBody = false;
        const bool answered =
            process_request(stream, served + 1 == m_limits.requestsPerConnection, clientCloses,
                            [&unreadBody](httplib::Request& request) { unreadBody = bodyLeftUnread(request); });
        if (!stream.flush() || !answered || clientCloses || unreadBody) {
            break;
        }
    }
    stream.flush();
    // Bytes the client sent and nobody read would make the close a reset, which can destroy the answer just sent
    // before the client reads it; so the close goes out first and what already arrived is read away.
    ::shutdown(sock, SHUT_WR);
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(sock, discard, sizeof(discard), MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(sock);
    return true;
}

} // namespace tarnivelo::net
