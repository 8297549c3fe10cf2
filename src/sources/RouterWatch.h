#pragma once

#include "sources/RouterFeed.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnivelo::sources {

// Asks the household's router about its line once a second, on a thread of its own, and keeps the last answer
// for the tick to take: the router may take seconds to answer, or never answer, and the tick never waits for it.
class RouterWatch : public RouterFeed {
public:
    // `router` is "auto", for the gateway that answers a search on the local network, or the address of a
    // router's description. The thread starts at once, in the network namespace of the caller.
    explicit RouterWatch(QString router);
    ~RouterWatch() override;
    RouterWatch(const RouterWatch&) = delete;
    RouterWatch& operator=(const RouterWatch&) = delete;

    const QString& router() const { return m_router; }
    // Asks the thread to stop without waiting for it: a question in progress may take seconds to give up.
    void Stop();
    // The thread has stopped: the watch goes at once.
    bool Stopped() const { return m_stopped; }
    Answer Latest() const override;

private:
    void run();
    void publish(const Answer& answer);
    // Waits `ms`, or less when the watch is stopped; false once it is.
    bool pause(int ms);

    const QString m_router;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_stopped = false;
    Answer m_latest;
    std::thread m_thread;
};

} // namespace tarnivelo::sources
