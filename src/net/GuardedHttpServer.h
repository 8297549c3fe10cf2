#pragma once

#include "net/PendingHeads.h"
#include "net/RequestHead.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tarnivelo::net {

class ConnectionStream;

// The HTTP library's server with a connection layer of the status server's own: each connection reads its
// request heads itself, with one deadline for a whole head, a cap on the heads one address may have arriving at
// once, and an answer at once to a head no server could serve; a head that passes goes to the library, which
// parses it again and serves the request, with the requests pipelined behind it kept for their turn.
class GuardedHttpServer : public httplib::Server {
public:
    struct Limits {
        std::chrono::milliseconds headDeadline{5000};
        std::chrono::milliseconds keepAlive{3000};
        std::chrono::milliseconds readTimeout{3000};
        std::chrono::milliseconds writeTimeout{3000};
        std::size_t requestsPerConnection = 100;
        std::size_t pendingHeadsPerAddress = 32;
    };

    // The whole response sent for a head refused with `status`, before the connection closes.
    using Refusal = std::function<std::string(int status)>;

    GuardedHttpServer(const Limits& limits, Refusal refusal);

    int socket() const { return svr_sock_; }

private:
    void refuse(ConnectionStream& stream, int status) const;
    // Reads until the head is whole, refused, or `deadline` passes, or the connection is let go for a newer one.
    HeadVerdict readHead(ConnectionStream& stream, std::chrono::steady_clock::time_point deadline);
    bool process_and_close_socket(socket_t sock) override;

    const Limits m_limits;
    const Refusal m_refusal;
    PendingHeads m_pendingHeads;
};

} // namespace tarnivelo::net
