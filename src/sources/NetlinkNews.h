#pragma once

#include <QtGlobal>

#include <linux/netlink.h>

namespace tarnivelo::sources {

// A netlink socket that hears the kernel announce changes of the given multicast groups (RTMGRP_* of route
// netlink unless another protocol is given), not blocking; -1 when it cannot be made.
int OpenNetlinkNews(quint32 groups, int protocol = NETLINK_ROUTE);

enum class NewsDrain {
    Quiet,  // nothing was waiting
    News,   // announcements were waiting, or some were lost because the socket was full
    Failed, // the socket failed and must be made again
};

// Empties the socket of every announcement waiting in it.
NewsDrain DrainNetlinkNews(int fd);

} // namespace tarnivelo::sources
