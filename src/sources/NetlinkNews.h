#pragma once

#include <QtGlobal>

namespace tarnivelo::sources {

// A route netlink socket that hears the kernel announce changes of the given multicast groups (RTMGRP_*), not
// blocking; -1 when it cannot be made.
int OpenNetlinkNews(quint32 groups);

enum class NewsDrain {
    Quiet,  // nothing was waiting
    News,   // announcements were waiting, or some were lost because the socket was full
    Failed, // the socket failed and must be made again
};

// Empties the socket of every announcement waiting in it.
NewsDrain DrainNetlinkNews(int fd);

} // namespace tarnivelo::sources
