#pragma once

#include <QtGlobal>

#include <optional>

namespace tarnivelo::rules {

// What the household's router says of its line, asked once a second.
struct RouterReport {
    bool connected = false;
    quint32 uptime = 0;   // seconds the line has been up, as the router counts them
    quint64 received = 0; // the line's byte counters, 32-bit in most routers
    quint64 sent = 0;

    friend bool operator==(const RouterReport&, const RouterReport&) = default;
};

// Follows the router's reports as connections of its line and the bytes each carried. The router is the only
// witness: a connection lasts while it says the line is connected and it keeps answering, and only what its
// counters moved by is counted.
class RouterLine {
public:
    // Seconds without an answer after which the line is taken for gone.
    static constexpr qint64 kSilenceMs = 10'000;

    struct Step {
        bool ended = false;   // the connection in progress ended before this report
        bool started = false; // a connection starts with this report; its counting starts from its figures
        quint64 received = 0; // bytes carried since the report before, within the connection in progress
        quint64 sent = 0;
    };

    // `report` is the router's answer, or none when it did not answer; `monotonicMs` is when it was asked.
    Step Follow(const std::optional<RouterReport>& report, qint64 monotonicMs);
    bool connected() const { return m_connected; }

private:
    bool m_connected = false;
    RouterReport m_last;
    qint64 m_lastAnswerMs = 0;
};

} // namespace tarnivelo::rules
