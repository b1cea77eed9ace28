#ifndef RTC_LOOPBACK_CALLBACKGATE_H
#define RTC_LOOPBACK_CALLBACKGATE_H

#include <rtc/rtcmediacallback.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace rtc {
namespace loopback {

// Holds the registered callback object and counts the deliveries in
// progress, so that a callback object can be unregistered (or destroyed)
// without an engine thread still calling into it. The gate itself is never
// destroyed: callback objects may outlive the engine at process exit.
class CallbackGate
{
public:
    static CallbackGate &instance();

    void set(RtcMediaCallback *callback);
    RtcMediaCallback *current();

    // Unregisters `callback` if it is the registered one, and waits until no
    // delivery to it is running (other than the caller's own).
    void withdraw(RtcMediaCallback *callback);

    // One delivery: holds the callback registered when it was opened.
    class Delivery
    {
    public:
        Delivery();
        ~Delivery();
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;
        RtcMediaCallback *callback() const { return m_callback; }

    private:
        RtcMediaCallback *m_callback;
    };

private:
    CallbackGate() = default;

    std::mutex m_mutex;
    std::condition_variable m_released;
    RtcMediaCallback *m_callback = nullptr;
    std::map<RtcMediaCallback *, int> m_inFlight;
};

} // namespace loopback
} // namespace rtc

#endif
