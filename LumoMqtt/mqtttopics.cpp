#include "mqtttopics.h"

#include "mqttlog.h"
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

namespace {

// Whether a word between dots (or the ends) is exactly "*".
bool hasWildcardWord(const QString &userId)
{
    int wordStart = 0;
    for (int i = 0; i <= userId.size(); ++i) {
        if (i < userId.size() && userId.at(i) != QLatin1Char('.'))
            continue;
        if (i - wordStart == 1 && userId.at(wordStart) == QLatin1Char('*'))
            return true;
        wordStart = i + 1;
    }
    return false;
}

// The character a rewriting broker delivers in place of c.
QChar delivered(QChar c)
{
    if (c == QLatin1Char('.'))
        return QLatin1Char('/');
    if (c == QLatin1Char('*'))
        return QLatin1Char('+');
    return c;
}

} // namespace

const char *userIdRefusal(const QString &userId)
{
    if (userId.isEmpty())
        return "it is empty";
    if (userId.contains(QLatin1Char('+')) || userId.contains(QLatin1Char('#')))
        return "it holds an MQTT wildcard";
    if (userId.contains(QLatin1Char('/')))
        return "it holds the topic level separator '/'";
    if (hasWildcardWord(userId))
        return "a '.'-separated word \"*\" is a wildcard on RabbitMQ";
    return nullptr;
}

bool isUsableUserId(const QString &userId)
{
    return userIdRefusal(userId) == nullptr;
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
        qCWarning(lcLumoMqtt) << "refused topic for unusable user id" << userId << "because" << userIdRefusal(userId);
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

bool sameTopic(const QString &received, const QString &expected)
{
    if (received.size() != expected.size())
        return false;
    const QChar *got = received.constData();
    const QChar *want = expected.constData();
    for (int i = 0; i < expected.size(); ++i) {
        if (got[i] != want[i] && got[i] != delivered(want[i]))
            return false;
    }
    return true;
}

QString deliveredForm(const QString &topic)
{
    QString form = topic;
    for (QChar &c : form)
        c = delivered(c);
    return form;
}

} // namespace Topics
} // namespace LumoMqtt
