#pragma once

#include <QString>

namespace tarnivelo::net {

// Why the status server does not listen on the port it was given.
enum class ListenFailure {
    None,     // it listens
    Reserved, // the system keeps the port for privileged programs (below 1024 unless the system says otherwise)
    Busy,     // another program's socket holds the port
    Other,
};

// The reason a bind that failed with `error` (an errno value) gives.
ListenFailure ListenFailureOf(int error);

// What the user is told of a server that cannot listen on `port`, with what to do about it; empty for None.
QString ListenFailureText(ListenFailure failure, int port);

} // namespace tarnivelo::net
