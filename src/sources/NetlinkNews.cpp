/*
 * Opens a non-blocking socket subscribed to kernel announcements and empties it on request,
 * reporting only whether something arrived.
 */
#include "sources/NetlinkNews.h"

#include <cerrno>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnivelo::sources {

int OpenNetlinkNews(quint32 groups, int protocol)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

NewsDrain DrainNetlinkNews(int fd)
{
    bool news = false;
    char buffer[8192];
    for (;;) {
        // The contents are never looked at, so an announcement longer than the buffer may be cut
        // short.
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0) {
            news = true;
        } else if (got == 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            // An empty queue is the normal way out; ENOBUFS and EINTR go round again until it is
            // reached.
            return news ? NewsDrain::News : NewsDrain::Quiet;
        } else if (errno == ENOBUFS) {
            // More news than the socket could hold: some were lost, so something changed.
            news = true;
        } else if (errno != EINTR) {
            return NewsDrain::Failed;
        }
    }
}

} // namespace tarnivelo::sources
