/*
 * Runs jobs on a fixed set of threads, each with its own mutex, queue and timed jobs, so that jobs
 * queued for one thread run one at a time in posting order. Posting only stores a job and wakes
 * the worker; run executes it unlocked and then releases its JobWaiter. dropPending discards
 * waiting jobs but keeps the threads, whereas stop discards timed jobs, lets queued ones run and
 * ends the threads.
 */
#include "workerpool.h"

namespace rtc {
namespace loopback {

namespace {
// Which pool and index the current thread belongs to.
thread_local const WorkerPool *currentPool = nullptr;
// The index alone is not enough, since thread 0 of another pool has the same one.
thread_local int currentWorker = -1;
}

void JobWaiter::finish(bool ran)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_ran = ran;
    m_done.notify_all();
}

// Returns false if the job was discarded. Calling this on the worker that should run the job
// blocks that thread on itself.
bool JobWaiter::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished; });
    return m_ran;
}

WorkerPool::WorkerPool(int count)
{
    if (count < 1)
        count = 1;
    // All Workers exist before any thread starts, because run indexes m_workers at once and the
    // vector must not grow meanwhile.
    for (int i = 0; i < count; ++i)
        m_workers.push_back(std::make_unique<Worker>());
    for (int i = 0; i < count; ++i)
        m_workers[i]->thread = std::thread([this, i] { run(i); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

// With 2 workers, 5 maps to 1, and -1 leaves remainder -1, which becomes 1. The constructor's
// minimum of one worker rules out division by zero.
int WorkerPool::normalise(int index) const
{
    const int n = count();
    index %= n;
    return index < 0 ? index + n : index;
}

std::thread::id WorkerPool::threadId(int index) const
{
    return m_workers[normalise(index)]->thread.get_id();
}

int WorkerPool::currentIndex() const
{
    return currentPool == this ? currentWorker : -1;
}

void WorkerPool::post(int index, Job job, std::shared_ptr<JobWaiter> waiter)
{
    Worker &worker = *m_workers[normalise(index)];
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        if (!worker.stopping) {
            worker.queue.push_back(Entry{std::move(job), std::move(waiter)});
            worker.wake.notify_one();
            return;
        }
    }
    // The waiter is moved only on the path that returns above, so it is still valid here and its
    // thread is released.
    if (waiter)
        waiter->finish(false);
}

std::size_t WorkerPool::queued(int index) const
{
    Worker &worker = *m_workers[normalise(index)];
    std::lock_guard<std::mutex> lock(worker.mutex);
    return worker.queue.size();
}

void WorkerPool::postAt(int index, Clock::time_point due, Job job)
{
    Worker &worker = *m_workers[normalise(index)];
    std::lock_guard<std::mutex> lock(worker.mutex);
    if (worker.stopping)
        return;
    worker.timed.emplace(due, Entry{std::move(job), {}});
    // A worker sleeping until a later due time must look again, as the new job may be due sooner.
    worker.wake.notify_one();
}

void WorkerPool::dropPending()
{
    // First empty every queue and release the waiters, so that a running job
    // that waits for a job on another thread can return; then wait for the
    // running jobs.
    for (auto &worker : m_workers) {
        std::deque<Entry> dropped;
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            dropped.swap(worker->queue);
            worker->timed.clear();
        }
        for (Entry &entry : dropped) {
            if (entry.waiter)
                entry.waiter->finish(false);
        }
    }
    // A job that calls this is itself marked as running, so waiting for its own thread would never
    // end.
    const int own = currentIndex();
    for (int i = 0; i < count(); ++i) {
        if (i == own)
            continue;
        Worker &worker = *m_workers[i];
        std::unique_lock<std::mutex> lock(worker.mutex);
        worker.idle.wait(lock, [&worker] { return !worker.running; });
    }
}

void WorkerPool::stop()
{
    const int own = currentIndex();
    for (auto &worker : m_workers) {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->stopping = true;
        worker->timed.clear();
        worker->wake.notify_one();
    }
    for (int i = 0; i < count(); ++i) {
        Worker &worker = *m_workers[i];
        if (!worker.thread.joinable())
            continue;
        if (i == own)
            worker.thread.detach();
        else
            worker.thread.join();
    }
}

void WorkerPool::run(int index)
{
    currentPool = this;
    currentWorker = index;
    Worker &worker = *m_workers[index];
    std::unique_lock<std::mutex> lock(worker.mutex);
    for (;;) {
        Entry entry;
        // Queued jobs come before the stop flag, so they still run after stop, and before timed
        // jobs, which may therefore start late.
        if (!worker.queue.empty()) {
            entry = std::move(worker.queue.front());
            worker.queue.pop_front();
        } else if (worker.stopping) {
            break;
        } else if (!worker.timed.empty()) {
            const auto first = worker.timed.begin();
            // A copy: the entry may be dropped while this thread waits.
            const Clock::time_point due = first->first;
            if (due > Clock::now()) {
                worker.wake.wait_until(lock, due);
                continue;
            }
            entry = std::move(first->second);
            worker.timed.erase(first);
        } else {
            worker.wake.wait(lock);
            continue;
        }
        worker.running = true;
        lock.unlock();
        entry.job();
        if (entry.waiter)
            entry.waiter->finish(true);
        // Destroys the job's captures without the mutex held, and before idle is signalled, so
        // dropPending does not return while they are still alive on another thread.
        entry = Entry();
        lock.lock();
        worker.running = false;
        worker.idle.notify_all();
    }
}

} // namespace loopback
} // namespace rtc
