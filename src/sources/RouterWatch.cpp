#include "sources/RouterWatch.h"

#include "sources/RouterClient.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnivelo::sources {

namespace {

// How long a search waits for gateways to answer; the search is made again while none is found.
constexpr int kDiscoveryMs = 2000;
constexpr int kIntervalMs = 1000;

} // namespace

struct RouterWatch::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    Answer latest;

    void publish(const Answer& answer)
    {
        std::lock_guard lock(mutex);
        latest = answer;
    }

    // Waits `ms`, or less when the watch is stopped; false once it is.
    bool pause(int ms)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop; });
    }
};

RouterWatch::RouterWatch(QString router) : m_router(std::move(router)), m_shared(std::make_shared<Shared>())
{
    std::thread([router = m_router, shared = m_shared] { Run(router, shared); }).detach();
}

RouterWatch::~RouterWatch()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
}

RouterWatch::Answer RouterWatch::Latest() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->latest;
}

void RouterWatch::Run(const QString& router, const std::shared_ptr<Shared>& shared)
{
    RouterClient client;
    Answer answer;
    bool wasConnected = false;
    while (true) {
        const auto asked = std::chrono::steady_clock::now();
        ++answer.sequence;
        if (!client.isOpen()) {
            // A router found again may have moved: its server listens on another port after a restart.
            const QString url =
                router == QStringLiteral("auto") ? RouterClient::Discover(kDiscoveryMs).value(0) : router;
            if (!url.isEmpty() && client.open(url)) {
                answer.name = client.name();
            }
        }
        answer.report = client.isOpen() ? client.ask() : std::nullopt;
        if (!answer.report) {
            client.close();
        }
        const bool connected = answer.report && answer.report->connected;
        if (connected && !wasConnected) {
            answer.externalAddress = client.externalAddress();
        }
        wasConnected = connected;
        shared->publish(answer);
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        if (!shared->pause(static_cast<int>(std::max<qint64>(0, kIntervalMs - spent.count())))) {
            return;
        }
    }
}

} // namespace tarnivelo::sources
