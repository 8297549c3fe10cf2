#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace tarnivelo::net {

// One client connection of the status server as the HTTP library reads and writes it. The bytes read stay in
// one buffer for the connection's whole life, so requests pipelined in one packet are all there for the next
// request; what the library writes is gathered and sent in one go when a response is done (or before the next
// read), so a response's head and body leave as one segment.
class ConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(int socket, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout);
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return m_socket; }

    // The client's address as text, an IPv4 client on the dual-stack socket without its "::ffff:" prefix.
    const std::string& remoteAddress() const { return m_remoteAddress; }
    // The bytes received and not yet read.
    std::string_view pending() const;
    // Swaps the first `length` bytes not yet read for `bytes`.
    void replacePending(std::size_t length, const std::string& bytes);
    // Receives more bytes, waiting no later than `deadline`. False when the peer closed, on an error or past the
    // deadline.
    bool receive(Clock::time_point deadline);
    // Sends everything written so far. False when the peer is gone or does not take it within the write time-out.
    bool flush();

private:
    const int m_socket;
    const std::chrono::milliseconds m_readTimeout;
    const std::chrono::milliseconds m_writeTimeout;
    std::string m_remoteAddress;
    int m_remotePort = 0;
    std::string m_localAddress;
    int m_localPort = 0;
    std::string m_in;
    std::size_t m_inStart = 0;
    std::string m_out;
    bool m_failed = false;
};

} // namespace tarnivelo::net
