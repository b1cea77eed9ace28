#include "reconnectpolicy.h"

#include <QRandomGenerator>

#include <algorithm>

namespace LumoMqtt {

void ReconnectPolicy::setDelays(int initialMs, int maximumMs)
{
    m_initialMs = initialMs > 0 ? initialMs : DefaultInitialDelayMs;
    m_maximumMs = std::max(maximumMs > 0 ? maximumMs : DefaultMaximumDelayMs, m_initialMs);
    reset();
}

int ReconnectPolicy::nextDelayMs()
{
    const int base = m_baseMs;
    // Compares with half the maximum so that doubling cannot overflow. With the defaults the base
    // runs 500, 1000 and so on to 16000, then 30000.
    m_baseMs = base > m_maximumMs / 2 ? m_maximumMs : base * 2;
    ++m_attempts;
    const int half = base / 2;
    // A base of 500 gives 250 plus 0 to 250, so 250 to 500 ms.
    return base - half + QRandomGenerator::global()->bounded(half + 1);
}

void ReconnectPolicy::reset()
{
    m_baseMs = m_initialMs;
    m_attempts = 0;
}

} // namespace LumoMqtt
