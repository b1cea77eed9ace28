#ifndef RTC_NET_MEDIAWORKER_H
#define RTC_NET_MEDIAWORKER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace rtc {
namespace net {

// The media's control thread: runs posted tasks in order, timed tasks when
// they are due, and a tick twice a second. Every media pipeline is made,
// negotiated and ended on it, so that the media state needs no lock.
class MediaWorker
{
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    explicit MediaWorker(Task tick);
    ~MediaWorker();
    MediaWorker(const MediaWorker &) = delete;
    MediaWorker &operator=(const MediaWorker &) = delete;

    void post(Task task);
    void postAfter(std::chrono::milliseconds delay, Task task);
    // Runs what is queued, then ends the thread; later posts are dropped.
    void stop();
    bool onWorker() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    const Task m_tick;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, Task> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace net
} // namespace rtc

#endif
