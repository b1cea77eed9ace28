#include "recentenvelopes.h"

#include <QHash>

namespace LumoMqtt {

bool RecentEnvelopes::isRepeat(const QString &topic, const QByteArray &payload)
{
    const Key key{ qHash(topic), int(payload.size()), uint(qHash(payload, 0x6c756d6f)),
                   uint(qHash(payload, 0x2d656e76)) };
    if (m_known.contains(key))
        return true;
    if (int(m_order.size()) >= Window) {
        m_known.remove(m_order.front());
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
