#include "sources/RouterWatch.h"

#include "sources/RouterClient.h"

#include <algorithm>
#include <chrono>

namespace tarnivelo::sources {

namespace {

// How long a search waits for gateways to answer; the search is made again while none is found.
constexpr int kDiscoveryMs = 2000;
constexpr int kIntervalMs = 1000;

} // namespace

RouterWatch::RouterWatch(QString router)
    : m_router(std::move(router)), m_thread([this] {
          run();
          m_stopped = true;
      })
{
}

RouterWatch::~RouterWatch()
{
    Stop();
    // A question in progress finishes first: the library gives up on a router after at most a few seconds.
    m_thread.join();
}

void RouterWatch::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

RouterWatch::Answer RouterWatch::Latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void RouterWatch::publish(const Answer& answer)
{
    std::lock_guard lock(m_mutex);
    m_latest = answer;
}

bool RouterWatch::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

void RouterWatch::run()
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
                m_router == QStringLiteral("auto") ? RouterClient::Discover(kDiscoveryMs).value(0) : m_router;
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
        publish(answer);
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        if (!pause(static_cast<int>(std::max<qint64>(0, kIntervalMs - spent.count())))) {
            return;
        }
    }
}

} // namespace tarnivelo::sources
