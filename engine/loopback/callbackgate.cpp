#include "callbackgate.h"


namespace rtc {
namespace loopback {

namespace {
// Deliveries opened by the current thread, innermost last: a callback that
// unregisters itself from inside a delivery must not wait for that delivery.
// Plain storage, because callback objects may be destroyed after the thread's
// thread_local objects at process exit.
constexpr int MaxNesting = 32;
thread_local RtcMediaCallback *ownDeliveries[MaxNesting];
thread_local int ownDepth = 0;

int ownCount(RtcMediaCallback *callback)
{
    int n = 0;
    for (int i = 0; i < ownDepth && i < MaxNesting; ++i)
        n += ownDeliveries[i] == callback ? 1 : 0;
    return n;
}
}

CallbackGate &CallbackGate::instance()
{
    static CallbackGate *gate = new CallbackGate;
    return *gate;
}

void CallbackGate::set(RtcMediaCallback *callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
}

RtcMediaCallback *CallbackGate::current()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback;
}

void CallbackGate::withdraw(RtcMediaCallback *callback)
{
    if (callback == nullptr)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_callback == callback)
        m_callback = nullptr;
    const int own = ownCount(callback);
    m_released.wait(lock, [this, callback, own] {
        const auto it = m_inFlight.find(callback);
        return it == m_inFlight.end() || it->second <= own;
    });
}

CallbackGate::Delivery::Delivery()
{
    CallbackGate &gate = instance();
    std::lock_guard<std::mutex> lock(gate.m_mutex);
    m_callback = gate.m_callback;
    if (m_callback) {
        ++gate.m_inFlight[m_callback];
        if (ownDepth < MaxNesting)
            ownDeliveries[ownDepth] = m_callback;
        ++ownDepth;
    }
}

CallbackGate::Delivery::~Delivery()
{
    if (!m_callback)
        return;
    CallbackGate &gate = instance();
    std::lock_guard<std::mutex> lock(gate.m_mutex);
    const auto it = gate.m_inFlight.find(m_callback);
    if (--it->second == 0)
        gate.m_inFlight.erase(it);
    --ownDepth;
    gate.m_released.notify_all();
}

} // namespace loopback
} // namespace rtc
