#include "sources/ApplicationWatch.h"

#include "sources/TcpUsage.h"

#include <chrono>

namespace tarnivelo::sources {

namespace {

constexpr auto kInterval = std::chrono::seconds(1);

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ApplicationWatch::ApplicationWatch(ApplicationNames names) : m_names(std::move(names)), m_thread([this] { run(); }) {}

ApplicationWatch::~ApplicationWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A read is the kernel's answer alone, a few milliseconds: nothing outside this machine can hold it.
    m_thread.join();
}

void ApplicationWatch::SetLink(const AdapterAddresses& link)
{
    std::lock_guard lock(m_mutex);
    m_link = link;
}

std::vector<ApplicationWatch::Usage> ApplicationWatch::Take()
{
    std::map<QString, Usage> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_pending);
    }
    std::vector<Usage> list;
    list.reserve(taken.size());
    for (auto& [key, usage] : taken) {
        list.push_back(std::move(usage));
    }
    return list;
}

void ApplicationWatch::run()
{
    // Opened on this thread, which was made in the namespace of the watch's maker.
    TcpUsage usage;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const AdapterAddresses link = m_link;
        lock.unlock();
        const TcpUsageRead read = usage.Read(link);
        std::vector<std::pair<Application, TcpBytes>> named;
        for (const auto& [cgroup, bytes] : read.bytes) {
            if (cgroup == TcpUsage::UnknownCgroup) {
                continue;
            }
            if (const std::optional<Application> application = m_names.Of(cgroup, monotonicMs())) {
                named.emplace_back(*application, bytes);
            }
        }
        lock.lock();
        for (const auto& [application, bytes] : named) {
            Usage& pending = m_pending[application.key];
            // The latest name and icon: a desktop entry may have been installed meanwhile.
            pending.application = application;
            pending.download += bytes.download;
            pending.upload += bytes.upload;
        }
        m_wake.wait_for(lock, kInterval, [this] { return m_stop; });
    }
}

} // namespace tarnivelo::sources
