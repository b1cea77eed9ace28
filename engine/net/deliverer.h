#ifndef RTC_NET_DELIVERER_H
#define RTC_NET_DELIVERER_H

#include <rtc/rtcmediacallback.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rtc {
namespace net {

// The engine's signalling thread: runs the callbacks of one engine in the
// order they were posted, each against the callback object registered when
// it runs, as the loopback engine's signalling thread does. Replacing or
// clearing the callback object waits for a delivery to the old one that is
// still running (unless the caller is that delivery).
//
// The I/O thread may deliver in place (postOrRun): when nothing is queued or
// running, its event reaches the callback without waking this thread, which
// saves a thread hand-over on every incoming message. A delivery still runs
// only when every one posted before it has finished, so the order holds
// whichever thread runs it.
class Deliverer
{
public:
    using Task = std::function<void(RtcMediaCallback &)>;

    Deliverer();
    ~Deliverer();
    Deliverer(const Deliverer &) = delete;
    Deliverer &operator=(const Deliverer &) = delete;

    void setCallback(RtcMediaCallback *callback);
    RtcMediaCallback *callback();
    void post(Task task);
    // Runs `task` on the calling thread at once when nothing is queued or
    // running, otherwise queues it as post() does.
    void postOrRun(Task task);
    // Runs `marker` in order with the tasks, with or without a callback object.
    void postMarker(std::function<void()> marker);
    // Waits until every task posted so far has run.
    void flush();
    // Clears the callback object, drops what is queued and ends the thread.
    void stop();

private:
    struct Entry {
        Task task;
        std::function<void()> marker;
    };

    void run();
    // Runs `entry` with the lock released, as the one delivery running.
    void runLocked(Entry entry, std::unique_lock<std::mutex> &lock);
    bool isDelivering() const { return m_running && m_runner == std::this_thread::get_id(); }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_queue;
    RtcMediaCallback *m_callback = nullptr;
    bool m_running = false; // a task is running, on m_runner
    std::thread::id m_runner;
    bool m_stopping = false;
    std::uint64_t m_posted = 0;
    std::uint64_t m_done = 0;
    std::thread m_thread;
};

} // namespace net
} // namespace rtc

#endif
