/*
 * Runs queued jobs on a set of threads that grows with demand and shrinks when idle. A job goes
 * from enqueue() through m_jobs to a thread in work(), and one mutex guards all the changing
 * state. A thread cannot join itself, so one that leaves after idling lists its id in m_finished,
 * and the next enqueue() or shutdown() joins it.
 */
#include "net/ElasticTaskQueue.h"

#include <utility>

namespace tarnivelo::net {

// A ceiling of 0 becomes 1, as otherwise no thread would ever start and jobs would wait forever.
ElasticTaskQueue::ElasticTaskQueue(std::size_t floor, std::size_t ceiling, std::chrono::milliseconds idleExit)
    : m_floor(floor), m_ceiling(ceiling < 1 ? 1 : ceiling), m_idleExit(idleExit)
{
}

ElasticTaskQueue::~ElasticTaskQueue()
{
    shutdown();
}

void ElasticTaskQueue::enqueue(std::function<void()> fn)
{
    std::unique_lock lock(m_mutex);
    if (m_shutdown) {
        return;
    }
    // Comes before the size test below, so that threads already gone do not count against the
    // ceiling.
    joinFinished(lock);
    m_jobs.push_back(std::move(fn));
    // Idle threads are weighed against all waiting jobs, since a notified thread still counts as
    // idle until it wakes: with one idle and two jobs queued, another thread starts.
    if (m_idle < m_jobs.size() && m_threads.size() < m_ceiling) {
        std::thread thread([this] { work(); });
        const std::thread::id id = thread.get_id();
        m_threads.emplace(id, std::move(thread));
    } else {
        m_wake.notify_one();
    }
}

void ElasticTaskQueue::shutdown()
{
    std::map<std::thread::id, std::thread> threads;
    {
        std::unique_lock lock(m_mutex);
        m_shutdown = true;
        m_wake.notify_all();
        threads.swap(m_threads);
        m_finished.clear();
    }
    // Joined without the lock, which the threads need to finish the queue. A second call finds the
    // map empty.
    for (auto& [id, thread] : threads) {
        thread.join();
    }
}

std::size_t ElasticTaskQueue::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.size() - m_finished.size();
}

void ElasticTaskQueue::joinFinished(std::unique_lock<std::mutex>& lock)
{
    (void)lock;
    for (const std::thread::id id : m_finished) {
        auto it = m_threads.find(id);
        if (it != m_threads.end()) {
            // The thread has left work() after its last touch of the lock, so this join is short.
            it->second.join();
            m_threads.erase(it);
        }
    }
    m_finished.clear();
}

void ElasticTaskQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (m_jobs.empty() && !m_shutdown) {
            ++m_idle;
            const bool woken = m_wake.wait_for(lock, m_idleExit, [this] { return !m_jobs.empty() || m_shutdown; });
            --m_idle;
            if (!woken && m_threads.size() - m_finished.size() > m_floor) {
                if (!m_shutdown) {
                    m_finished.push_back(std::this_thread::get_id());
                }
                return;
            }
        }
        if (m_jobs.empty()) {
            return; // shut down with nothing left to run
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace tarnivelo::net
