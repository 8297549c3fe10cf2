#pragma once

#include "sources/AdapterAddresses.h"
#include "sources/TcpUsage.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnivelo::sourcestest {

// The TCP traffic of the sock_diag tests: an echo server, and a client and a reader that are processes of their
// own, so that the client can sit in a cgroup and the reader can give up root.

inline bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= size_t(put);
    }
    return true;
}

inline bool readAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

// An IPv4 or IPv6 address and port as connect() and bind() take them.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    static SocketAddress Of(const QString& text, quint16 port)
    {
        SocketAddress address;
        const QByteArray bytes = text.toLatin1();
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address.storage);
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        if (::inet_pton(AF_INET, bytes.constData(), &ipv4->sin_addr) == 1) {
            ipv4->sin_family = AF_INET;
            ipv4->sin_port = htons(port);
            address.length = sizeof(sockaddr_in);
        } else if (::inet_pton(AF_INET6, bytes.constData(), &ipv6->sin6_addr) == 1) {
            ipv6->sin6_family = AF_INET6;
            ipv6->sin6_port = htons(port);
            address.length = sizeof(sockaddr_in6);
        }
        return address;
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

// A TCP server that sends back every byte it receives, one connection at a time, and closes a connection when
// its client has. Stops with this object.
class EchoServer {
public:
    EchoServer() = default;
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    ~EchoServer()
    {
        m_stopping = true;
        if (m_listener >= 0) {
            ::shutdown(m_listener, SHUT_RDWR);
        }
        if (const int connection = m_connection.load(); connection >= 0) {
            ::shutdown(connection, SHUT_RDWR);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }

    // Listens on the address, at a port of the kernel's choice, in the calling thread's network namespace.
    bool Listen(const QString& address)
    {
        SocketAddress local = SocketAddress::Of(address, 0);
        m_listener = ::socket(local.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, local.get(), local.length) != 0 || ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&local.storage), &local.length) != 0) {
            return false;
        }
        port = ntohs(local.family() == AF_INET ? reinterpret_cast<sockaddr_in*>(&local.storage)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&local.storage)->sin6_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    quint16 port = 0;

private:
    void serve()
    {
        std::vector<char> buffer(64 * 1024);
        while (!m_stopping) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            m_connection = connection;
            for (;;) {
                const ssize_t got = ::read(connection, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0 || !writeAll(connection, buffer.data(), size_t(got))) {
                    break;
                }
            }
            m_connection = -1;
            ::close(connection);
        }
    }

    int m_listener = -1;
    std::atomic<int> m_connection{-1};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A child process that does what it is told, one command at a time: a byte and a number in, a byte back ('0' for
// done). Forked rather than run on a thread, because a cgroup and a user are a whole process's.
class CommandedChild {
public:
    CommandedChild() = default;
    CommandedChild(const CommandedChild&) = delete;
    CommandedChild& operator=(const CommandedChild&) = delete;
    ~CommandedChild()
    {
        // A closed command pipe ends the child.
        if (m_commands >= 0) {
            ::close(m_commands);
        }
        if (m_answers >= 0) {
            ::close(m_answers);
        }
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    // Forks; the child runs setUp (false: it failed) and then answers commands with `serve` until the pipe
    // closes. False when the child did not come up.
    bool Start(const std::function<bool()>& setUp, const std::function<bool(char, quint64, int answers)>& serve)
    {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
            return false;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(commands[1]);
            ::close(answers[0]);
            const char ready = setUp() ? '0' : '1';
            writeAll(answers[1], &ready, 1);
            struct {
                char command;
                quint64 value;
            } order{};
            while (ready == '0' && readAll(commands[0], &order, sizeof(order))) {
                const char done = serve(order.command, order.value, answers[1]) ? '0' : '1';
                writeAll(answers[1], &done, 1);
            }
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(answers[1]);
        m_commands = commands[1];
        m_answers = answers[0];
        char ready = '1';
        return m_pid > 0 && readAll(m_answers, &ready, 1) && ready == '0';
    }

    // Sends a command; what the child answers before its final byte is read by `take`.
    bool Command(char command, quint64 value = 0, const std::function<bool(int)>& take = {})
    {
        struct {
            char command;
            quint64 value;
        } order{command, value};
        char done = '1';
        return writeAll(m_commands, &order, sizeof(order)) && (!take || take(m_answers)) &&
               readAll(m_answers, &done, 1) && done == '0';
    }

private:
    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
};

// Enters the network namespace made by `ip netns add`, from a single-threaded child.
inline bool enterNamespace(int namespaceFd)
{
    return ::setns(namespaceFd, CLONE_NEWNET) == 0;
}

inline int openNamespace(const QString& name)
{
    return ::open(QStringLiteral("/run/netns/%1").arg(name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
}

// A TCP client in a cgroup and a network namespace: 'c' connects to the server, 'e' sends that many bytes and
// reads them back, 'q' closes its side, waits for the server to close its own, and lets the socket go.
class EchoClient {
public:
    bool Start(const QByteArray& cgroupProcs, int namespaceFd, const SocketAddress& server)
    {
        return m_child.Start(
            [&] {
                const QByteArray pid = QByteArray::number(::getpid());
                const int procs = ::open(cgroupProcs.constData(), O_WRONLY | O_CLOEXEC);
                const bool moved = procs >= 0 && writeAll(procs, pid.constData(), size_t(pid.size()));
                if (procs >= 0) {
                    ::close(procs);
                }
                return moved && enterNamespace(namespaceFd);
            },
            [this, server](char command, quint64 value, int) { return serve(command, value, server); });
    }

    bool Connect() { return m_child.Command('c'); }
    bool Echo(quint64 bytes) { return m_child.Command('e', bytes); }
    bool Close() { return m_child.Command('q'); }

private:
    bool serve(char command, quint64 value, const SocketAddress& server)
    {
        if (command == 'c') {
            m_socket = ::socket(server.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
            return m_socket >= 0 && ::connect(m_socket, server.get(), server.length) == 0;
        }
        if (command == 'e') {
            return echo(value);
        }
        if (command == 'q') {
            char byte;
            ssize_t got = 0;
            const bool shut = ::shutdown(m_socket, SHUT_WR) == 0;
            while ((got = ::read(m_socket, &byte, 1)) < 0 && errno == EINTR) {
            }
            ::close(m_socket);
            m_socket = -1;
            return shut && got == 0;
        }
        return false;
    }

    // Sends and reads at once: the echo comes back while the rest is still being sent.
    bool echo(quint64 bytes)
    {
        std::vector<char> chunk(64 * 1024, 'x');
        quint64 sent = 0;
        quint64 received = 0;
        while (received < bytes) {
            pollfd wait{m_socket, short(POLLIN | (sent < bytes ? POLLOUT : 0)), 0};
            if (::poll(&wait, 1, 10'000) <= 0) {
                return false;
            }
            if ((wait.revents & POLLOUT) && sent < bytes) {
                const ssize_t put =
                    ::send(m_socket, chunk.data(), size_t(std::min<quint64>(chunk.size(), bytes - sent)), MSG_DONTWAIT);
                if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    return false;
                }
                sent += quint64(std::max<ssize_t>(put, 0));
            }
            if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(m_socket, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    return false;
                }
                received += quint64(std::max<ssize_t>(got, 0));
            }
        }
        return true;
    }

    CommandedChild m_child;
    int m_socket = -1;
};

// A TcpUsage reading in a network namespace from a process of its own, as root or as nobody: 'r' reads once.
class UsageReader {
public:
    bool Start(int namespaceFd, bool unprivileged, const sources::AdapterAddresses& link)
    {
        return m_child.Start(
            [namespaceFd, unprivileged] {
                if (!enterNamespace(namespaceFd)) {
                    return false;
                }
                // The group first: once the user is nobody, the group can no longer change.
                const uid_t nobody = 65534;
                return !unprivileged || (::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                                         ::setresuid(nobody, nobody, nobody) == 0 && ::geteuid() == nobody);
            },
            [this, link](char command, quint64, int answers) {
                if (command != 'r') {
                    return false;
                }
                const sources::TcpUsageRead read = m_usage.Read(link);
                const Header header{read.complete, read.notified, read.noticesLost, read.cgroupIds,
                                    quint32(read.bytes.size())};
                bool written = writeAll(answers, &header, sizeof(header));
                for (const auto& [cgroup, bytes] : read.bytes) {
                    const Entry entry{cgroup, bytes.download, bytes.upload};
                    written = written && writeAll(answers, &entry, sizeof(entry));
                }
                return written;
            });
    }

    // One read; none when the reader did not answer.
    std::optional<sources::TcpUsageRead> Read()
    {
        sources::TcpUsageRead read;
        const bool answered = m_child.Command('r', 0, [&read](int answers) {
            Header header{};
            if (!readAll(answers, &header, sizeof(header))) {
                return false;
            }
            read.complete = header.complete;
            read.notified = header.notified;
            read.noticesLost = header.noticesLost;
            read.cgroupIds = header.cgroupIds;
            for (quint32 i = 0; i < header.count; ++i) {
                Entry entry{};
                if (!readAll(answers, &entry, sizeof(entry))) {
                    return false;
                }
                read.bytes[entry.cgroup] = {entry.download, entry.upload};
            }
            return true;
        });
        return answered ? std::optional(read) : std::nullopt;
    }

private:
    struct Header {
        bool complete, notified, noticesLost, cgroupIds;
        quint32 count;
    };
    struct Entry {
        quint64 cgroup, download, upload;
    };

    CommandedChild m_child;
    sources::TcpUsage m_usage;
};

} // namespace tarnivelo::sourcestest
