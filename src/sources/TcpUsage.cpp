#include "sources/TcpUsage.h"

#include <algorithm>
#include <utility>

namespace tarnivelo::sources {

namespace {

// The kernel sends a destroy notice from a work queue, after the socket has left its tables: a dump may miss a
// socket whose notice only comes with the next read. A socket is forgotten once two dumps in a row missed it.
constexpr int ForgetAfterMissing = 2;

quint64 grown(quint64 now, quint64 before)
{
    return now > before ? now - before : 0;
}

} // namespace

bool TcpUsage::Open()
{
    if (!m_opened) {
        m_opened = m_sockets.Open();
    }
    return m_opened;
}

void TcpUsage::CollectNotices()
{
    TcpSocketList notices = m_sockets.TakeDestroyed(&m_noticesLost);
    m_notices.insert(m_notices.end(), notices.begin(), notices.end());
}

TcpUsageRead TcpUsage::Read(const AdapterAddresses& link)
{
    TcpUsageRead read;
    std::optional<TcpSocketList> dump;
    if (Open()) {
        // The dump before the notices: a socket that closes in between is then in both, and its notice
        // counts what it carried after the dump.
        dump = m_sockets.Dump();
        CollectNotices();
    }
    const TcpSocketList destroyed = std::exchange(m_notices, {});
    read.noticesLost = std::exchange(m_noticesLost, false);
    read.complete = dump.has_value();
    read.notified = m_sockets.Subscribed();
    if (dump && !m_cgroupIds) {
        m_cgroupIds = std::any_of(dump->begin(), dump->end(), [](const TcpSocket& s) { return s.cgroup; });
    }
    read.cgroupIds = m_cgroupIds;
    read.bytes = Account(dump, destroyed, link);
    return read;
}

void TcpUsage::count(CgroupBytes& bytes, const TcpSocket& socket, const Seen* before, quint64 cgroup,
                     const AdapterAddresses& link) const
{
    if (!socket.local.In(link)) {
        return;
    }
    const quint64 download = grown(socket.bytesReceived, before != nullptr ? before->received : 0);
    const quint64 upload = grown(socket.bytesAcked, before != nullptr ? before->acked : 0);
    if (download == 0 && upload == 0) {
        return;
    }
    TcpBytes& sum = bytes[cgroup];
    sum.download += download;
    sum.upload += upload;
}

CgroupBytes TcpUsage::Account(const std::optional<TcpSocketList>& dump, const TcpSocketList& destroyed,
                              const AdapterAddresses& link)
{
    CgroupBytes bytes;
    if (!m_started && !dump) {
        return bytes;
    }
    const bool baseline = !m_started;
    m_started = true;
    if (dump) {
        for (auto& [cookie, seen] : m_seen) {
            ++seen.missing;
        }
        for (const TcpSocket& socket : *dump) {
            // Loopback never counts, whatever the link: nothing to remember.
            if (!socket.hasInfo || socket.local.IsLoopback()) {
                continue;
            }
            const auto [entry, fresh] = m_seen.try_emplace(socket.cookie);
            Seen& seen = entry->second;
            seen.cgroup = socket.cgroup.value_or(UnknownCgroup);
            if (!baseline) {
                count(bytes, socket, fresh ? nullptr : &seen, seen.cgroup, link);
            }
            seen.received = socket.bytesReceived;
            seen.acked = socket.bytesAcked;
            seen.missing = 0;
        }
    }
    for (const TcpSocket& socket : destroyed) {
        if (!socket.hasInfo || socket.local.IsLoopback()) {
            continue;
        }
        const auto entry = m_seen.find(socket.cookie);
        if (entry == m_seen.end()) {
            // Unknown at the baseline: the socket may have been open before the reader was.
            if (!baseline) {
                count(bytes, socket, nullptr, UnknownCgroup, link);
            }
            continue;
        }
        count(bytes, socket, &entry->second, entry->second.cgroup, link);
        m_seen.erase(entry);
    }
    std::erase_if(m_seen, [](const auto& entry) { return entry.second.missing >= ForgetAfterMissing; });
    return bytes;
}

} // namespace tarnivelo::sources
