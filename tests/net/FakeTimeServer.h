/*
 * Builds raw 48-byte SNTP replies and serves them over loopback UDP from a background thread, so
 * that a client can be tested against good, wrong or absent answers. The constructor binds the
 * socket and starts the thread; each full-size request is counted, its transmit timestamp is
 * echoed as the origin, and the mode shapes the reply. The stop flag and the request counter are
 * atomic because the test's thread and the server's thread share them.
 */
#pragma once

#include "net/Sntp.h"
#include "net/SntpClient.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::nettest {

// A server's reply, every field given.
inline QByteArray reply(int leap, int mode, int stratum, quint64 origin, qint64 receiveNs, qint64 transmitNs,
                        const char* refId = "LOCL")
{
    QByteArray p(48, '\0');
    // Leap takes the top two bits, version 4 the next three and mode the low three: leap 0 with
    // mode 4 gives 0x24.
    p[0] = static_cast<char>((leap << 6) | (4 << 3) | mode);
    p[1] = static_cast<char>(stratum);
    // Copies exactly four characters, so refId must have at least four.
    for (int i = 0; i < 4; ++i) {
        p[12 + i] = refId[i];
    }
    const auto put = [&p](int at, quint64 v) {
        for (int i = 0; i < 8; ++i) {
            // Big-endian, as on the wire: the first byte is shifted by 56, the last by 0.
            p[at + i] = static_cast<char>(v >> (56 - 8 * i));
        }
    };
    put(24, origin);
    put(32, receiveNs ? net::ToNtpTimestamp(receiveNs) : 0);
    put(40, transmitNs ? net::ToNtpTimestamp(transmitNs) : 0);
    return p;
}

// A UDP server on loopback that answers the way a test wants.
class FakeTimeServer {
public:
    enum class Mode { Offset, KissOfDeath, WrongOrigin, Silent };

    FakeTimeServer(Mode mode, qint64 offsetNs = 0) : m_mode(mode), m_offset(offsetNs)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        // The address was bound with port 0, so the system picked a free port, read back here.
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeTimeServer()
    {
        // Stop, join, then close: the thread uses the socket until it ends, and the 50 ms poll
        // timeout bounds the wait.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) {
                continue;
            }
            char buffer[128];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 48) {
                continue;
            }
            ++m_requests;
            quint64 origin = 0;
            for (int i = 0; i < 8; ++i) {
                origin = (origin << 8) | static_cast<unsigned char>(buffer[40 + i]);
            }
            const qint64 now = net::RealtimeNs() + m_offset;
            QByteArray answer;
            switch (m_mode) {
            case Mode::Offset: answer = reply(0, 4, 2, origin, now, now); break;
            case Mode::KissOfDeath: answer = reply(0, 4, 0, origin, now, now, "DENY"); break;
            case Mode::WrongOrigin: answer = reply(0, 4, 2, origin ^ 0xFFFF, now, now); break;
            // Continues the while loop, skipping sendto; the request has already been counted.
            case Mode::Silent: continue;
            }
            ::sendto(m_fd, answer.constData(), size_t(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    Mode m_mode;
    qint64 m_offset;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

} // namespace tarnivelo::nettest
