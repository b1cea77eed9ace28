#ifndef LUMOMQTT_USERTOPICS_H
#define LUMOMQTT_USERTOPICS_H

#include "mqtttopics.h"

#include <QString>

namespace LumoMqtt {

// The per-user topics of one user id, built once for that id. Every broker
// message is compared with them, so they are kept between messages and
// built again only when the user id changes (a login as someone else).
class UserTopics
{
public:
    // The topics of userId, from the last table asked for when its id is the
    // same. For the receiving thread only.
    static const UserTopics &of(const QString &userId);

    explicit UserTopics(const QString &userId);

    const QString &userId() const { return m_userId; }
    // Null when the user id is not usable (Topics::isUsableUserId).
    const QString &topic(Topics::UserTopic kind) const { return m_topics[int(kind)]; }
    // Whether a received topic name is this user's topic of that kind; a
    // topic of an unusable id matches nothing.
    bool matches(const QString &received, Topics::UserTopic kind) const;

private:
    static const int KindCount = int(Topics::UserTopic::Command) + 1;

    QString m_userId;
    QString m_topics[KindCount];
};

} // namespace LumoMqtt

#endif
