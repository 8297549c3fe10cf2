#include "rules/RouterLine.h"

#include <limits>

namespace tarnivelo::rules {

namespace {

// What a counter moved by. Most routers count in 32 bits and start again from 0 after 4 GiB: a counter that falls
// while the line stays up has wrapped, and the bytes up to the wrap and after it were carried. A counter beyond
// 32 bits that falls cannot have wrapped: the router set it back, and nothing it reported was carried.
quint64 moved(quint64 before, quint64 now)
{
    constexpr quint64 kWrap = quint64{std::numeric_limits<quint32>::max()} + 1;
    if (now >= before) {
        return now - before;
    }
    return before < kWrap ? kWrap - before + now : 0;
}

} // namespace

RouterLine::Step RouterLine::Follow(const std::optional<RouterReport>& report, qint64 monotonicMs)
{
    Step step;
    if (!report) {
        if (m_connected && monotonicMs - m_lastAnswerMs >= kSilenceMs) {
            m_connected = false;
            step.ended = true;
        }
        return step;
    }
    m_lastAnswerMs = monotonicMs;
    if (!report->connected) {
        step.ended = m_connected;
        m_connected = false;
    } else if (!m_connected) {
        step.started = true;
        m_connected = true;
    } else if (report->uptime < m_last.uptime) {
        // A new uptime: the line came up again (the router reconnected it, or restarted), which a computer behind
        // the router never sees. Its counters may have started again too: the new connection counts from them.
        step.ended = true;
        step.started = true;
    } else {
        step.received = moved(m_last.received, report->received);
        step.sent = moved(m_last.sent, report->sent);
    }
    m_last = *report;
    return step;
}

} // namespace tarnivelo::rules
