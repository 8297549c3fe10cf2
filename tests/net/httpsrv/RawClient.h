#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tarnivelo::nettest {

// A TCP connection to the server under test from a chosen loopback address, for requests curl will not send.
class RawClient {
public:
    RawClient(int port, const char* from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The local port stays 0, so the system picks a free one and only the source address is
        // fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
            ::close(m_fd);
            // A failed bind or connect shows as connected() == false, and the destructor then has
            // nothing to close.
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(const QByteArray& bytes) const
    {
        // MSG_NOSIGNAL turns a connection closed by the server into a false result instead of a
        // SIGPIPE that ends the test program. A partial send also counts as failure.
        return ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Everything received until the server closes or `waitMs` pass; `closed` tells which.
    QByteArray receiveAll(int waitMs, bool* closed = nullptr) const
    {
        QByteArray all;
        QElapsedTimer timer;
        timer.start();
        bool ended = false;
        while (!ended && timer.elapsed() < waitMs) {
            pollfd entry{m_fd, POLLIN, 0};
            // A timeout or a poll error leaves ended false, so *closed becomes true only after
            // recv reports the end or an error.
            if (::poll(&entry, 1, static_cast<int>(waitMs - timer.elapsed())) <= 0) {
                break;
            }
            char buffer[16384];
            const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), 0);
            ended = got <= 0;
            all.append(buffer, got > 0 ? got : 0);
        }
        if (closed) {
            *closed = ended;
        }
        return all;
    }

private:
    int m_fd = -1;
};

} // namespace tarnivelo::nettest
