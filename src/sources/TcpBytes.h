#pragma once

#include <QtGlobal>

#include <map>

namespace tarnivelo::sources {

// TCP bytes of one application over some time: download what its sockets received, upload what the far ends
// acknowledged.
struct TcpBytes {
    quint64 download = 0;
    quint64 upload = 0;

    bool operator==(const TcpBytes&) const = default;
};

// TcpBytes per cgroup id.
using CgroupBytes = std::map<quint64, TcpBytes>;

} // namespace tarnivelo::sources
