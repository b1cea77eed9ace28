/*
 * Runs tasks one at a time against the current callback object, on a thread of its own or, through
 * postOrRun, on the caller's. Both ways meet in runLocked, which releases the mutex for the call
 * while m_running keeps a second delivery out. m_posted and m_done count entries in and out, which
 * is how flush knows when to return. Once stop has begun, new entries are dropped.
 */
#include "deliverer.h"

namespace rtc {
namespace net {

Deliverer::Deliverer()
    : m_thread([this] { run(); })
{
}

Deliverer::~Deliverer()
{
    stop();
}

void Deliverer::setCallback(RtcMediaCallback *callback)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_callback = callback;
    // A task that replaces the callback from inside its own delivery would otherwise wait for
    // itself forever.
    if (isDelivering())
        return;
    m_idle.wait(lock, [this] { return !m_running; });
}

RtcMediaCallback *Deliverer::callback()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback;
}

void Deliverer::post(Task task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return;
    m_queue.push_back(Entry{std::move(task), nullptr});
    ++m_posted;
    m_wake.notify_one();
}

void Deliverer::postOrRun(Task task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping)
        return;
    ++m_posted;
    // A task posted from inside a delivery is queued too, since m_running is set then.
    if (m_running || !m_queue.empty()) {
        m_queue.push_back(Entry{std::move(task), nullptr});
        m_wake.notify_one();
        return;
    }
    runLocked(Entry{std::move(task), nullptr}, lock);
    // What was posted meanwhile waited for this delivery.
    if (!m_queue.empty())
        m_wake.notify_one();
}

void Deliverer::postMarker(std::function<void()> marker)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return;
    m_queue.push_back(Entry{Task(), std::move(marker)});
    ++m_posted;
    m_wake.notify_one();
}

void Deliverer::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (isDelivering())
        return;
    // With 5 posted and 3 done, this waits until m_done is 5; later posts do not prolong it.
    const std::uint64_t target = m_posted;
    m_idle.wait(lock, [this, target] { return m_done >= target || m_stopping; });
}

void Deliverer::stop()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
        m_callback = nullptr;
        // Entries dropped here never count in m_done, so waiting flushes leave on m_stopping
        // instead.
        m_queue.clear();
        m_wake.notify_all();
        m_idle.notify_all();
        // A delivery in place on another thread finishes before this ends.
        if (!isDelivering())
            m_idle.wait(lock, [this] { return !m_running || m_runner == m_thread.get_id(); });
    }
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself, so a stop called from a task on it detaches instead.
    if (std::this_thread::get_id() == m_thread.get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void Deliverer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (!m_queue.empty() && !m_running); });
        if (m_stopping)
            return;
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        runLocked(std::move(entry), lock);
    }
}

void Deliverer::runLocked(Entry entry, std::unique_lock<std::mutex> &lock)
{
    // Read under the lock together with setting m_running, so a later setCallback waits for this
    // object's delivery.
    RtcMediaCallback *callback = m_callback;
    m_running = true;
    m_runner = std::this_thread::get_id();
    lock.unlock();
    if (entry.marker)
        entry.marker();
    else if (callback)
        entry.task(*callback);
    // Destroyed outside the lock: it may hold the caller's objects.
    entry = Entry();
    lock.lock();
    m_running = false;
    m_runner = std::thread::id();
    ++m_done;
    m_idle.notify_all();
}

} // namespace net
} // namespace rtc
