// tarnivelo-contador: counts every application's traffic exactly, for the meter. It loads counter.bpf.c's two
// programs onto the root of the cgroup2 hierarchy and answers on a Unix socket: a caller, known by the kernel's
// SO_PEERCRED, gets the counters of its own user's login (user.slice/user-<uid>.slice and everything below it),
// nothing of anybody else's. Run as a user of its own with only CAP_BPF and CAP_NET_ADMIN (its systemd unit).
//
//   tarnivelo-contador [SOCKET]     SOCKET defaults to /run/tarnivelo-contador/socket

#include "ContadorWire.h"
#include "counter.h"
#include "counter.skel.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using tarnivelo::contador::Direction;
using tarnivelo::contador::WireRecord;

constexpr const char* DefaultSocket = "/run/tarnivelo-contador/socket";

void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("tarnivelo-contador: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

// Mount points in mountinfo write a space, a tab, a newline and a backslash as three octal digits.
std::string unescapeMountPoint(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Where cgroup2 is mounted: /sys/fs/cgroup on a unified hierarchy, /sys/fs/cgroup/unified on a hybrid one.
std::string cgroup2Root()
{
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos) {
            continue;
        }
        std::istringstream after(line.substr(separator + 3));
        std::string type;
        after >> type;
        if (type != "cgroup2") {
            continue;
        }
        std::istringstream before(line.substr(0, separator));
        std::string id, parent, device, root, mountPoint;
        before >> id >> parent >> device >> root >> mountPoint;
        if (root == "/") {
            return unescapeMountPoint(mountPoint);
        }
    }
    return {};
}

int libbpfMessage(enum libbpf_print_level level, const char* format, va_list arguments)
{
    if (level == LIBBPF_DEBUG) {
        return 0;
    }
    return std::vfprintf(stderr, format, arguments);
}

class Counter {
public:
    ~Counter()
    {
        bpf_link__destroy(m_egress);
        bpf_link__destroy(m_ingress);
        counter_bpf__destroy(m_skeleton);
    }

    // Empty when both programs count; otherwise why not.
    std::string start(const std::string& root)
    {
        m_skeleton = counter_bpf__open_and_load();
        if (!m_skeleton) {
            return std::string("could not load the counting programs: ") + std::strerror(errno);
        }
        const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) {
            return "could not open the cgroup2 root " + root + ": " + std::strerror(errno);
        }
        // Links, rather than attachments that outlive the process: when the service stops, counting stops, and
        // whatever else is attached to the root (systemd's own accounting) is left as it was.
        m_ingress = bpf_program__attach_cgroup(m_skeleton->progs.contar_entrada, rootFd);
        const int ingressError = errno;
        m_egress = m_ingress ? bpf_program__attach_cgroup(m_skeleton->progs.contar_saida, rootFd) : nullptr;
        const int egressError = errno;
        ::close(rootFd);
        if (!m_ingress || !m_egress) {
            return "could not attach to the cgroup2 root " + root + ": " +
                   std::strerror(m_ingress ? egressError : ingressError);
        }
        return {};
    }

    // The counters of the cgroups whose login slice is `slice`, the slice's own included.
    std::vector<WireRecord> recordsOf(std::uint64_t slice) const
    {
        std::vector<WireRecord> records;
        const int map = bpf_map__fd(m_skeleton->maps.contagem);
        ContadorKey key{};
        ContadorKey next{};
        const ContadorKey* previous = nullptr;
        while (bpf_map_get_next_key(map, previous, &next) == 0) {
            key = next;
            previous = &key;
            ContadorValue value{};
            if (bpf_map_lookup_elem(map, &key, &value) != 0 || value.slice != slice) {
                continue; // another user's, or made way for a newer entry meanwhile
            }
            WireRecord record;
            record.bytes = value.bytes;
            record.packets = value.packets;
            record.cgroup = key.cgroup;
            record.ifindex = key.ifindex;
            record.direction = key.direction == CONTADOR_EGRESS ? Direction::Sent : Direction::Received;
            records.push_back(record);
        }
        return records;
    }

private:
    counter_bpf* m_skeleton = nullptr;
    bpf_link* m_ingress = nullptr;
    bpf_link* m_egress = nullptr;
};

// The id of a user's login slice (a cgroup2 directory's inode number is its cgroup id), or 0 when the user has no
// login: then the user has nothing to read.
std::uint64_t loginSlice(const std::string& root, uid_t uid)
{
    const std::string path = root + "/user.slice/user-" + std::to_string(uid) + ".slice";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return 0;
    }
    return status.st_ino;
}

int listenOn(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        complain("the socket's path is too long: %s", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str()); // one a previous run left behind
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 16) != 0) {
        complain("could not listen on %s: %s", path.c_str(), std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// One caller: its figures, written at once, and the connection closed. A caller that does not read is given up
// on after a second so that it cannot hold up the others.
void answer(int listener, const Counter& counter, const std::string& root)
{
    const int caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) {
        return;
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(caller, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        const std::uint64_t slice = loginSlice(root, credentials.uid);
        const std::string out =
            tarnivelo::contador::encodeAnswer(slice ? counter.recordsOf(slice) : std::vector<WireRecord>{});
        const timeval limit{1, 0};
        ::setsockopt(caller, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        std::size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(caller, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    ::close(caller);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: tarnivelo-contador [SOCKET]\n");
        return 2;
    }
    const std::string socketPath = argc == 2 ? argv[1] : DefaultSocket;
    libbpf_set_print(libbpfMessage);

    const std::string root = cgroup2Root();
    if (root.empty()) {
        complain("no cgroup2 hierarchy is mounted");
        return 1;
    }
    Counter counter;
    if (const std::string failure = counter.start(root); !failure.empty()) {
        complain("%s", failure.c_str());
        return 1;
    }

    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    const int signals = ::signalfd(-1, &stopping, SFD_CLOEXEC);
    const int listener = listenOn(socketPath);
    if (signals < 0 || listener < 0) {
        return 1;
    }
    std::fprintf(stderr, "tarnivelo-contador: counting on %s, answering on %s\n", root.c_str(), socketPath.c_str());

    pollfd watched[] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
    while (true) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            complain("poll: %s", std::strerror(errno));
            break;
        }
        if (watched[1].revents) {
            break;
        }
        if (watched[0].revents & POLLIN) {
            answer(listener, counter, root);
        }
    }
    ::close(listener);
    ::unlink(socketPath.c_str());
    return 0;
}
