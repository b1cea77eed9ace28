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

const UserTopic AllUserTopics[] = { UserTopic::Status, UserTopic::Signal, UserTopic::BoardIn, UserTopic::BoardOut,
                                    UserTopic::Command };

// What the per-user topic of the given kind puts before the user id.
QString prefixOf(UserTopic kind)
{
    switch (kind) {
    case UserTopic::Status:
        return QString(TopicPrefix::Status) + Type::User + QLatin1Char('/');
    case UserTopic::Signal:
        return QString(TopicPrefix::Signal);
    case UserTopic::BoardIn:
        return QString(TopicPrefix::Board) + Source::Arm + QLatin1Char('/');
    case UserTopic::BoardOut:
        return QString(TopicPrefix::Board);
    case UserTopic::Command:
        return QString(TopicPrefix::Cmd);
    }
    return QString();
}

const char *syntaxRefusal(const QString &userId)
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

// The id whose delivered form is form.
QString undelivered(const QString &form)
{
    QString id = form;
    for (QChar &c : id) {
        if (c == QLatin1Char('/'))
            c = QLatin1Char('.');
        else if (c == QLatin1Char('+'))
            c = QLatin1Char('*');
    }
    return id;
}

// Whether a topic of userId is, as a rewriting broker delivers it, a topic
// of another usable id. Ids without '/' keep their topics of one kind apart;
// two kinds meet where one prefix, rewritten, begins with the other: the id
// under the shorter prefix then starts with the rest of the longer one
// ("arm." + id: board out of the one, board in of the other).
bool aliasesAnotherId(const QString &userId)
{
    const QString id = deliveredForm(userId);
    for (const UserTopic shorter : AllUserTopics) {
        const QString head = deliveredForm(prefixOf(shorter));
        for (const UserTopic longer : AllUserTopics) {
            const QString longerHead = deliveredForm(prefixOf(longer));
            if (longerHead.size() <= head.size() || !longerHead.startsWith(head))
                continue;
            const QString rest = longerHead.mid(head.size());
            if (id.size() > rest.size() && id.startsWith(rest)
                && syntaxRefusal(undelivered(id.mid(rest.size()))) == nullptr)
                return true;
        }
    }
    return false;
}

} // namespace

const char *userIdRefusal(const QString &userId)
{
    if (const char *refusal = syntaxRefusal(userId))
        return refusal;
    if (aliasesAnotherId(userId))
        return "on RabbitMQ, where '.' and '/' are one, its topics are another id's";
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
    return prefixOf(kind) + userId;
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
