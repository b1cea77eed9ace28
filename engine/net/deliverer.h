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
    // Runs `marker` in order with the tasks, with or without a callback object.
    void postMarker(std::function<void()> marker);
    // Waits until every task posted so far has run.
    void flush();
    // Clears the callback object, drops what is queued and ends the thread.
    void stop();
    std::thread::id threadId() const { return m_thread.get_id(); }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    struct Entry {
        Task task;
        std::function<void()> marker;
    };
    std::deque<Entry> m_queue;
    RtcMediaCallback *m_callback = nullptr;
    bool m_running = false; // a task is running
    bool m_stopping = false;
    std::uint64_t m_posted = 0;
    std::uint64_t m_done = 0;
    std::thread m_thread;
};

} // namespace net
} // namespace rtc

#endif
