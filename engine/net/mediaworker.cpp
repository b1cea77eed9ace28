/*
 * Runs timed tasks and a periodic tick on one thread. run() takes the earliest due task, else a
 * due tick, and otherwise sleeps until the nearer of the two times. m_mutex guards the queue and
 * the stopping flag and is released while a task or the tick runs, so these may post in turn.
 */
#include "mediaworker.h"

namespace rtc {
namespace net {

namespace {
constexpr std::chrono::milliseconds TickPeriod(500);
}

MediaWorker::MediaWorker(Task tick)
    : m_tick(std::move(tick))
    , m_thread([this] { run(); })
{
}

MediaWorker::~MediaWorker()
{
    stop();
}

void MediaWorker::post(Task task)
{
    postAfter(std::chrono::milliseconds(0), std::move(task));
}

void MediaWorker::postAfter(std::chrono::milliseconds delay, Task task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return;
    m_tasks.emplace(Clock::now() + delay, std::move(task));
    m_wake.notify_one();
}

void MediaWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
        m_wake.notify_one();
    }
    // A task that calls stop() cannot join its own thread; run() returns once that task is over,
    // and a later stop() from another thread joins it.
    if (m_thread.joinable() && !onWorker())
        m_thread.join();
}

void MediaWorker::run()
{
    Clock::time_point nextTick = Clock::now() + TickPeriod;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Timed tasks not yet due are dropped, and no further tick runs.
        if (m_stopping) {
            // What was posted to run now still runs (the last teardowns).
            while (!m_tasks.empty() && m_tasks.begin()->first <= now) {
                Task task = std::move(m_tasks.begin()->second);
                m_tasks.erase(m_tasks.begin());
                lock.unlock();
                task();
                lock.lock();
            }
            return;
        }
        if (!m_tasks.empty() && m_tasks.begin()->first <= now) {
            Task task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (now >= nextTick) {
            // Counted from now, not from the missed time, so a long task delays the ticks instead
            // of causing a burst of them.
            nextTick = now + TickPeriod;
            lock.unlock();
            m_tick();
            lock.lock();
            continue;
        }
        Clock::time_point until = nextTick;
        if (!m_tasks.empty() && m_tasks.begin()->first < until)
            until = m_tasks.begin()->first;
        m_wake.wait_until(lock, until);
    }
}

} // namespace net
} // namespace rtc
