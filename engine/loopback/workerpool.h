#ifndef RTC_LOOPBACK_WORKERPOOL_H
#define RTC_LOOPBACK_WORKERPOOL_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace rtc {
namespace loopback {

// Lets a caller wait for one job: finished when the job ran, or when it was
// dropped without running.
class JobWaiter
{
public:
    void finish(bool ran);
    bool wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_ran = false;
};

// The engine's threads. Each thread owns a FIFO queue of immediate jobs and
// a set of jobs due at a point in time; immediate jobs of one thread run in
// the order they were posted.
class WorkerPool
{
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    explicit WorkerPool(int count);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int count() const { return int(m_workers.size()); }
    int normalise(int index) const;
    std::thread::id threadId(int index) const;

    void post(int index, Job job, std::shared_ptr<JobWaiter> waiter = {});
    void postAt(int index, Clock::time_point due, Job job);
    std::size_t queued(int index) const;

    // Drops every queued job (immediate and timed) and waits until the jobs
    // that are running have returned, except the caller's own.
    void dropPending();

    // Runs the immediate jobs already queued, drops the timed ones, and joins
    // the threads (all but the caller's own, which is detached). Jobs posted
    // afterwards are dropped.
    void stop();

    // Index of the calling thread in this pool, or -1.
    int currentIndex() const;

private:
    struct Entry {
        Job job;
        std::shared_ptr<JobWaiter> waiter;
    };
    struct Worker {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Entry> queue;
        std::multimap<Clock::time_point, Entry> timed;
        bool running = false;
        bool stopping = false;
        std::thread thread;
    };

    void run(int index);

    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace loopback
} // namespace rtc

#endif
