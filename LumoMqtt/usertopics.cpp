/*
 * Builds one topic for each kind of a user id and keeps the last table built. The reference of()
 * returns shows another user's topics after a call with a different id.
 */
#include "usertopics.h"

namespace LumoMqtt {

const UserTopics &UserTopics::of(const QString &userId)
{
    static UserTopics last{ QString() };
    if (last.m_userId != userId)
        last = UserTopics(userId);
    return last;
}

UserTopics::UserTopics(const QString &userId)
    : m_userId(userId)
{
    for (int kind = 0; kind < KindCount; ++kind)
        m_topics[kind] = Topics::userTopic(Topics::UserTopic(kind), userId);
}

bool UserTopics::matches(const QString &received, Topics::UserTopic kind) const
{
    const QString &expected = topic(kind);
    // Without the null check an unusable id's topic would take part in the comparison.
    return !expected.isNull() && Topics::sameTopic(received, expected);
}

} // namespace LumoMqtt
