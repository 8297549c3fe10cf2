/*
 * Judges an HTTP/1 request head from the bytes received so far and can strip its Range lines.
 * InspectRequestHead() keeps no state: it is given everything from the first byte each time and
 * starts over. It checks the method first, then each finished line, then the size of what is still
 * unfinished.
 */
#include "net/RequestHead.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnivelo::net {

namespace {

constexpr std::array<std::string_view, 9> kMethods{"GET",     "HEAD",  "POST",  "PUT",    "DELETE",
                                                   "OPTIONS", "TRACE", "PATCH", "CONNECT"};
constexpr std::size_t kLongestMethod = 7;

HeadVerdict refused(int status)
{
    return {HeadVerdict::Kind::Refused, 0, status};
}

bool isMethod(std::string_view token)
{
    return std::find(kMethods.begin(), kMethods.end(), token) != kMethods.end();
}

// While the method is still arriving, its bytes must begin some method.
bool beginsMethod(std::string_view token)
{
    return std::any_of(kMethods.begin(), kMethods.end(),
                       [token](std::string_view method) { return method.starts_with(token); });
}

// "METHOD SP target SP HTTP/1.x", single spaces, as every HTTP/1 client writes it.
int requestLineStatus(std::string_view line)
{
    // In "GET / HTTP/1.1" the spaces are at 3 and 5, so the version starts at 6. A result of 0
    // means the line is acceptable.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    const std::string_view version = second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
    // A missing space leaves version empty, adjacent spaces mean an empty target, and a third
    // space ends up inside version.
    if (version.empty() || second == first + 1 || version.find(' ') != std::string_view::npos) {
        return 400;
    }
    if (version == "HTTP/1.1" || version == "HTTP/1.0") {
        return 0;
    }
    return version.starts_with("HTTP/") ? 505 : 400;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

HeadVerdict InspectRequestHead(std::string_view bytes)
{
    const std::size_t space = bytes.find(' ');
    const std::string_view method = bytes.substr(0, std::min({space, bytes.find('\r'), bytes.find('\n')}));
    // Once a delimiter has arrived the method must match exactly; until then a prefix will do.
    // "GE" may still become GET, but "GE " is refused. No bytes at all pass as incomplete.
    if (method.size() < bytes.size() ? !isMethod(method) : (!beginsMethod(method) || method.size() > kLongestMethod)) {
        return refused(method.empty() ? 400 : 501);
    }
    std::size_t lineStart = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lineStart)) {
        if (lf == 0 || bytes[lf - 1] != '\r') {
            return refused(400);
        }
        if (lineStart == 0) {
            if (lf - 1 > kMostRequestLineBytes) {
                return refused(414);
            }
            if (const int status = requestLineStatus(bytes.substr(0, lf - 1))) {
                return refused(status);
            }
        } else if (lf == lineStart + 1) {
            // A line holding only CR LF ends the head. For "GET / HTTP/1.1" with no headers the
            // LFs are at 15 and 17, giving a length of 18; bytes beyond it are not counted.
            return lf + 1 > kMostHeadBytes ? refused(431) : HeadVerdict{HeadVerdict::Kind::Complete, lf + 1, 0};
        }
        lineStart = lf + 1;
    }
    // The extra byte allows for a CR whose LF has not arrived yet.
    if (lineStart == 0 && bytes.size() > kMostRequestLineBytes + 1) {
        return refused(414);
    }
    if (bytes.size() > kMostHeadBytes) {
        return refused(431);
    }
    return {};
}

// Pass only the head: lines of a body would be filtered too.
std::string WithoutRangeHeader(std::string_view head)
{
    std::string kept;
    kept.reserve(head.size());
    std::size_t start = 0;
    while (start < head.size()) {
        // Without a final LF, the minimum falls on the last byte, so end becomes head.size() and
        // the loop finishes.
        const std::size_t end = std::min(head.find('\n', start), head.size() - 1) + 1;
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        // The request line is kept even if its target contains a colon. The whole name must match,
        // in any letter case, so If-Range stays.
        if (start == 0 || colon == std::string_view::npos || !sameLetters(line.substr(0, colon), "Range")) {
            kept.append(line);
        }
        start = end;
    }
    return kept;
}

} // namespace tarnivelo::net
