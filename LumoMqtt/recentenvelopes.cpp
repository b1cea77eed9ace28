/*
 * Keeps the same keys in a set, for lookup, and in a queue, for age; both must change together.
 */
#include "recentenvelopes.h"

#include <QHash>

namespace LumoMqtt {

bool RecentEnvelopes::isRepeat(const QString &topic, const QByteArray &payload)
{
    const Key key{ std::size_t(qHash(topic)), int(payload.size()), std::size_t(qHash(payload, 0x6c756d6f)),
                   std::size_t(qHash(payload, 0x2d656e76)) };
    if (m_known.count(key) != 0)
        return true;
    // Drops the oldest of 1024 keys. A repeat does not renew its key's place.
    if (int(m_order.size()) >= Window) {
        m_known.erase(m_order.front());
        m_order.pop_front();
    }
    m_known.insert(key);
    m_order.push_back(key);
    return false;
}

void RecentEnvelopes::clear()
{
    m_known.clear();
    m_order.clear();
}

} // namespace LumoMqtt
