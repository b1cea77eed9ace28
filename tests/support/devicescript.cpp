/*
 * Plays the classroom device over an MQTT peer. Incoming messages on the detection and class
 * topics are parsed and recorded in onMessage(), which queues an answer when the matching switch
 * is on. Both automatic and test-driven answers are put together from the configured fields and
 * leave through send().
 */
#include "devicescript.h"

#include <mqttsender.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>

#include <QJsonDocument>
#include <QJsonObject>

DeviceScript::DeviceScript(QObject *parent)
    : QObject(parent)
{
    connect(&m_peer, &MqttPeer::messageReceived, this, &DeviceScript::onMessage);
}

// The steps run in order and stop at the first failure, so true means that the peer is connected
// and both subscriptions succeeded.
bool DeviceScript::start(const QString &host, int port)
{
    return m_peer.connectToBroker(host, port) && m_peer.subscribe(LumoMqtt::Topics::detection())
        && m_peer.subscribe(LumoMqtt::Topics::classTopic());
}

// The values are read when an answer is sent, not when the request arrives, so a change made
// before a queued answer runs still affects that answer.
void DeviceScript::setDetectAnswer(int status, const QString &armId, const QString &roomId)
{
    m_detectStatus = status;
    m_armId = armId;
    m_armRoomId = roomId;
}

void DeviceScript::setStartAnswer(int result, const QString &error, const QString &roomId)
{
    m_startResult = result;
    m_startError = error;
    m_startRoomId = roomId;
}

bool DeviceScript::sendClass(const QString &action, const QString &roomId, const QString &uuid, int result,
                             const QString &error, const QString &source)
{
    QJsonObject data;
    data.insert(QStringLiteral("result"), result);
    data.insert(QStringLiteral("roomid"), roomId);
    data.insert(QStringLiteral("error"), error);
    data.insert(QStringLiteral("uuid"), uuid);
    return send(LumoMqtt::Topics::classTopic(), LumoMqtt::Type::Class, action, data, source);
}

bool DeviceScript::sendDetectAck(const QString &source)
{
    QJsonObject data;
    data.insert(QStringLiteral("status"), m_detectStatus);
    data.insert(QStringLiteral("uuid"), m_armId);
    data.insert(QStringLiteral("roomid"), m_armRoomId);
    return send(LumoMqtt::Topics::detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ack, data, source);
}

QList<MqttProtocol> DeviceScript::received(const QString &topic, const QString &type, const QString &action) const
{
    QList<MqttProtocol> result;
    for (const Received &entry : m_received) {
        if (LumoMqtt::Topics::sameTopic(entry.topic, topic)
            && entry.envelope.type() == type && entry.envelope.action() == action)
            result.append(entry.envelope);
    }
    return result;
}

int DeviceScript::count(const QString &topic, const QString &type, const QString &action) const
{
    return received(topic, type, action).size();
}

// Empties this record and the peer's own message store together, so that later checks on either
// see only new traffic. An answer already queued is still sent.
void DeviceScript::clear()
{
    m_received.clear();
    m_peer.clearMessages();
}

void DeviceScript::onMessage(QString topic, QByteArray payload)
{
    const bool onDetection = topic == LumoMqtt::Topics::detection();
    if (!onDetection && topic != LumoMqtt::Topics::classTopic())
        return;
    // Recording comes before the decision to answer, so a request is kept even when its answer is
    // switched off. The device's own answers come back on these topics and are recorded too, but
    // they carry other actions than the requests and so trigger no further answer.
    const MqttProtocol envelope = MqttProtocol::fromJson(QString::fromUtf8(payload));
    m_received.append({topic, envelope});

    // Answers go out from the event loop, not from inside the client's
    // receive notification.
    if (onDetection && envelope.type() == LumoMqtt::Type::Detect && envelope.action() == LumoMqtt::Action::Ask
        && m_answersDetection)
        QMetaObject::invokeMethod(this, [this] { answerDetect(); }, Qt::QueuedConnection);
    else if (!onDetection && envelope.type() == LumoMqtt::Type::Class
             && envelope.action() == LumoMqtt::Action::AskStart && m_answersStart)
        QMetaObject::invokeMethod(this, [this, envelope] { answerStart(envelope); }, Qt::QueuedConnection);
}

bool DeviceScript::send(const QString &topic, const QString &type, const QString &action, const QJsonObject &data,
                        const QString &source)
{
    // The sender carries the configured device id, so a change of id through setDetectAnswer()
    // also shows in class messages sent afterwards.
    MqttProtocol envelope(type, action, LumoMqtt::Sender(m_armId, 0, QStringLiteral("device"), QString()).toJson(),
                          QJsonDocument(data).toJson(QJsonDocument::Compact));
    envelope.setSource(source);
    envelope.setPlatform(LumoMqtt::Platform::Linux);
    // The library subscribes at QoS 0, so a higher QoS here would only add
    // round trips.
    return m_peer.publish(topic, envelope.toString(), 0);
}

void DeviceScript::answerDetect()
{
    sendDetectAck(LumoMqtt::Source::Arm);
}

void DeviceScript::answerStart(const MqttProtocol &request)
{
    // With no room configured, a request from sender "u1" for room "r5" is answered with roomid
    // "r5" and uuid "u1"; with "r9" configured, the roomid is "r9" and the uuid stays "u1".
    const QString roomId =
        m_startRoomId.isEmpty() ? request.value(QStringLiteral("roomid")).toString() : m_startRoomId;
    sendClass(LumoMqtt::Action::AckStart, roomId, LumoMqtt::Sender::fromJson(request.sender()).uuid(),
              m_startResult, m_startError);
}
