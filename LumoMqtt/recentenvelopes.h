#ifndef LUMOMQTT_RECENTENVELOPES_H
#define LUMOMQTT_RECENTENVELOPES_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <deque>
#include <unordered_set>

namespace LumoMqtt {

// The envelopes received last, to tell a repeat from a new message. With
// subscriptions at "at least once" the broker sends a message again whose
// acknowledgement a lost connection cut off, byte for byte; a new envelope
// differs at least in its id (the sending time). Each is known by its topic,
// size and two hashes of its bytes, so that nothing of it is kept.
class RecentEnvelopes
{
public:
    static const int Window = 1024;

    // True when the same envelope arrived on the same topic within the
    // window; otherwise it is remembered.
    bool isRepeat(const QString &topic, const QByteArray &payload);
    void clear();

private:
    struct Key
    {
        std::size_t topic;
        int size;
        std::size_t first;
        std::size_t second;
        bool operator==(const Key &other) const
        {
            return topic == other.topic && size == other.size && first == other.first && second == other.second;
        }
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const { return key.first ^ (key.topic << 1); }
    };

    std::unordered_set<Key, KeyHash> m_known;
    std::deque<Key> m_order;
};

} // namespace LumoMqtt

#endif
