#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnivelo::net {

// The request threads of the status server. Each client connection holds a thread for as long as it stays
// open, so a fixed pool would let a handful of idle or slow clients starve everyone else: this one grows a
// thread whenever no thread is free, up to `ceiling`, and lets threads beyond `floor` go after a while idle.
class ElasticTaskQueue : public httplib::TaskQueue {
public:
    ElasticTaskQueue(std::size_t floor, std::size_t ceiling, std::chrono::milliseconds idleExit);
    ~ElasticTaskQueue() override;
    ElasticTaskQueue(const ElasticTaskQueue&) = delete;
    ElasticTaskQueue& operator=(const ElasticTaskQueue&) = delete;

    void enqueue(std::function<void()> fn) override;
    // Runs the jobs already queued, then joins every thread.
    void shutdown() override;

    std::size_t threadCount() const;

private:
    void work();
    void joinFinished(std::unique_lock<std::mutex>& lock);

    const std::size_t m_floor;
    const std::size_t m_ceiling;
    const std::chrono::milliseconds m_idleExit;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_finished;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

} // namespace tarnivelo::net
