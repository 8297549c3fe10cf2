#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnivelo::net {

// What the bytes read so far of a request head say about it.
struct HeadVerdict {
    enum class Kind { Incomplete, Complete, Refused };
    Kind kind = Kind::Incomplete;
    std::size_t length = 0; // Complete: the head's bytes, its blank line included
    int status = 0;         // Refused: the status to answer with before closing
};

constexpr std::size_t kMostRequestLineBytes = 8 * 1024;
constexpr std::size_t kMostHeadBytes = 16 * 1024;

// Checks a request head as its bytes arrive, so that a request no server could serve is refused at once instead
// of being left to run into the read time-out: an unknown method (501), a line ended by a bare LF, a request
// line without an HTTP/1.x version (HTTP/0.9) (400), another version (505), a request line (414) or a head (431)
// beyond their limits.
HeadVerdict InspectRequestHead(std::string_view bytes);

// The head without its Range lines: every document is sent whole, and a range the library cut out of a body would
// otherwise go out as a complete "200 OK".
std::string WithoutRangeHeader(std::string_view head);

} // namespace tarnivelo::net
