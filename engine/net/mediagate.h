#ifndef RTC_NET_MEDIAGATE_H
#define RTC_NET_MEDIAGATE_H

#include <rtc/rtcmediacallback.h>

#include <atomic>
#include <shared_mutex>

namespace rtc {
namespace net {

// Frames go to the callback object straight from the media threads, many
// at once. Replacing the object waits for the frame deliveries to the old
// one that are still running, unless it is replaced from inside one.
class MediaGate
{
public:
    void setCallback(RtcMediaCallback *callback)
    {
        m_callback.store(callback);
        if (inDelivery())
            return;
        std::unique_lock<std::shared_mutex> drained(m_mutex);
    }

    template<typename Delivery>
    void deliver(Delivery &&delivery)
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        RtcMediaCallback *callback = m_callback.load();
        if (!callback)
            return;
        inDelivery() = true;
        delivery(*callback);
        inDelivery() = false;
    }

private:
    static bool &inDelivery()
    {
        static thread_local bool delivering = false;
        return delivering;
    }

    std::shared_mutex m_mutex;
    std::atomic<RtcMediaCallback *> m_callback{nullptr};
};

} // namespace net
} // namespace rtc

#endif
