#ifndef LUMOMQTT_RECENTENVELOPES_H
#define LUMOMQTT_RECENTENVELOPES_H

#include <QByteArray>
#include <QSet>
#include <QString>

#include <deque>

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
        uint topic;
        int size;
        uint first;
        uint second;
        bool operator==(const Key &other) const
        {
            return topic == other.topic && size == other.size && first == other.first && second == other.second;
        }
    };
    friend uint qHash(const Key &key, uint seed) { return key.first ^ key.topic ^ seed; }

    QSet<Key> m_known;
    std::deque<Key> m_order;
};

} // namespace LumoMqtt

#endif
