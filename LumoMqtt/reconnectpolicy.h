#ifndef LUMOMQTT_RECONNECTPOLICY_H
#define LUMOMQTT_RECONNECTPOLICY_H

namespace LumoMqtt {

// The waits between the attempts to get a lost broker connection back:
// exponential backoff with jitter. The base wait starts at the initial delay
// and doubles after every attempt up to the maximum; each wait is drawn at
// random from the upper half of its base, so that many clients dropped by
// one broker do not all come back at the same moment.
class ReconnectPolicy
{
public:
    static constexpr int DefaultInitialDelayMs = 500;
    static constexpr int DefaultMaximumDelayMs = 30000;

    ReconnectPolicy() = default;

    int initialDelayMs() const { return m_initialMs; }
    int maximumDelayMs() const { return m_maximumMs; }
    // Non-positive values fall back to the defaults; a maximum below the
    // initial delay is raised to it. Starts the backoff afresh.
    void setDelays(int initialMs, int maximumMs);

    // The wait before the next attempt; each call counts one attempt.
    int nextDelayMs();
    int attempts() const { return m_attempts; }
    // A connection was accepted: the next loss starts from the initial delay.
    void reset();

private:
    int m_initialMs = DefaultInitialDelayMs;
    int m_maximumMs = DefaultMaximumDelayMs;
    int m_baseMs = DefaultInitialDelayMs;
    int m_attempts = 0;
};

} // namespace LumoMqtt

#endif
