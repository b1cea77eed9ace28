/*
 * Speaks the engine's wire protocol by hand, as JSON over MQTT, so that a test controls each
 * message itself. Requests go to the service topic of this client id and answers are read from its
 * client topic, which connectToBroker() must have subscribed to first. enter() chains the requests
 * that lead into a room.
 */
#include "handengine.h"

#include <wirerecords.h>

#include <QJsonDocument>
#include <QRandomGenerator>

// The random number is padded to 16 hex digits so that the id has a fixed length: 0xabc gives
// "lumo-0000000000000abc".
HandEngine::HandEngine()
    : m_clientId(QStringLiteral("lumo-")
                 + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0')))
{
    m_peer.setClientId(m_clientId);
}

bool HandEngine::connectToBroker(const QString &host, int port)
{
    return m_peer.connectToBroker(host, port) && m_peer.subscribe(rtc::net::clientTopic(m_clientId));
}

QJsonObject HandEngine::request(const QString &op, QJsonObject body)
{
    const qint64 id = m_nextId++;
    body.insert(QStringLiteral("v"), rtc::net::WireVersion);
    body.insert(QStringLiteral("id"), double(id));
    body.insert(QStringLiteral("op"), op);
    const QString answers = rtc::net::clientTopic(m_clientId);
    // Old answers are dropped before publishing, so the message count in the loop below starts
    // from this request.
    m_peer.clearMessages();
    if (!m_peer.publish(rtc::net::serviceTopic(m_clientId), QJsonDocument(body).toJson(QJsonDocument::Compact), 1))
        return QJsonObject();
    QJsonObject answer;
    const auto answered = [&] {
        for (const QByteArray &payload : m_peer.payloads(answers)) {
            const QJsonObject object = QJsonDocument::fromJson(payload).object();
            // An answer names its request in "re"; a message without that number reads as -1 and
            // is passed over.
            if (object.value(QLatin1String("re")).toDouble(-1) == double(id)) {
                answer = object;
                return true;
            }
        }
        return false;
    };
    // The count passed to the wait rises each round, so a message that is not the answer does not
    // satisfy the next wait. When a wait fails, the answer is still empty, which callers take as
    // failure.
    for (int count = 1; !answered() && m_peer.waitForMessage(answers, 5000, count); ++count) {
    }
    return answer;
}

bool HandEngine::enter(qint64 connection, const std::string &userId, const std::string &roomId)
{
    // A missing "code" reads as -1, so only an explicit 0 counts as success.
    const auto succeeded = [](const QJsonObject &answer) {
        return !answer.isEmpty() && answer.value(QLatin1String("code")).toInt(-1) == 0;
    };
    return succeeded(request(QStringLiteral("hello"), QJsonObject{{"conn", double(connection)}}))
        && succeeded(request(QStringLiteral("login"),
                             QJsonObject{{"user", QJsonObject{{"userId", QString::fromStdString(userId)}}}}))
        && succeeded(request(QStringLiteral("join"),
                             QJsonObject{{"room", QJsonObject{{"roomId", QString::fromStdString(roomId)},
                                                              {"userInfo", "{}"}}}}));
}

// The message has no "id" and no answer is awaited. A connection of zero or less leaves "conn" out
// altogether.
bool HandEngine::publishWill(qint64 connection)
{
    QJsonObject will{{"v", rtc::net::WireVersion}, {"op", "lost"}};
    if (connection > 0)
        will.insert(QStringLiteral("conn"), double(connection));
    return m_peer.publish(rtc::net::serviceTopic(m_clientId), QJsonDocument(will).toJson(QJsonDocument::Compact), 1);
}
