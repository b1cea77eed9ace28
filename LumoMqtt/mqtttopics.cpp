#include "mqtttopics.h"

#include "lumolog.h"
#include "mqttvocabulary.h"

namespace LumoMqtt {
namespace Topics {

QString detection()
{
    return QString(TopicPrefix::Status) + Type::Detect;
}

QString classTopic()
{
    return QString(TopicPrefix::Status) + Type::Class;
}

bool isUsableUserId(const QString &userId)
{
    return !userId.isEmpty() && !userId.contains(QLatin1Char('+')) && !userId.contains(QLatin1Char('#'));
}

QString userTopic(UserTopic kind, const QString &userId)
{
    if (!isUsableUserId(userId))
        return QString();
    switch (kind) {
    case UserTopic::Status:
        return QString(TopicPrefix::Status) + Type::User + QLatin1Char('/') + userId;
    case UserTopic::Signal:
        return QString(TopicPrefix::Signal) + userId;
    case UserTopic::BoardIn:
        return QString(TopicPrefix::Board) + Source::Arm + QLatin1Char('/') + userId;
    case UserTopic::BoardOut:
        return QString(TopicPrefix::Board) + userId;
    case UserTopic::Command:
        return QString(TopicPrefix::Cmd) + userId;
    }
    return QString();
}

QString checkedUserTopic(UserTopic kind, const QString &userId)
{
    const QString topic = userTopic(kind, userId);
    if (topic.isNull())
        qCDebug(lcLumo) << "refused topic for unusable user id" << userId;
    return topic;
}

bool isDeviceTopic(const QString &topic)
{
    const QLatin1String prefixes[] = { TopicPrefix::Status, TopicPrefix::Cmd, TopicPrefix::Board, TopicPrefix::Signal };
    for (const QLatin1String prefix : prefixes) {
        if (topic.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace Topics
} // namespace LumoMqtt
