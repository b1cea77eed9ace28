#include "loginsession.h"
#include "loginsession_p.h"

#include "armwatch.h"
#include "compactjson.h"
#include "envelopedata.h"
#include "lumolog.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "receivedmessage.h"
#include "sdksession.h"

#include <QJsonObject>
#include <QVariant>

// The device path: finding the classroom device through the broker, starting
// and ending the class with it, and following it while the class runs.

namespace LumoSdk {

namespace {

const int MqttDisconnected = 0;
const int MqttConnected = 2;

// Members of the device messages' data objects.
namespace Key = LumoMqtt::Key;

// The error texts of armRoomRecovered when the class does not go on.
const char ClassGoneError[] = "the class is gone";
const char NoAnswerError[] = "the device did not answer";
const char DeviceLostError[] = "the device stopped answering";

// Built once: every broker message is compared with them.
const QString &detectionTopic()
{
    static const QString topic = LumoMqtt::Topics::detection();
    return topic;
}

const QString &classTopic()
{
    static const QString topic = LumoMqtt::Topics::classTopic();
    return topic;
}

const LumoMqtt::Topics::UserTopic SubscribedUserTopics[] = {
    LumoMqtt::Topics::UserTopic::Status,
    LumoMqtt::Topics::UserTopic::Signal,
    LumoMqtt::Topics::UserTopic::BoardIn,
    LumoMqtt::Topics::UserTopic::Command,
};

} // namespace

// Between two reconnection attempts the session is not connected, but it is
// still bound to its address: another address ends the reconnection, the
// same one tries again at once.
void LoginSessionPrivate::findMqttArm(const QString &ip)
{
    SdkSession *settings = SdkSession::getInstance();
    const bool sameAddress = settings->mqttIp() == ip;
    if (mqtt()->isConnected() && sameAddress) {
        askDetect();
        return;
    }
    if ((mqtt()->isConnected() || mqtt()->isReconnecting()) && !sameAddress) {
        qCDebug(lcLumo) << "stop mqtt" << settings->mqttIp() << "new mqtt" << ip;
        mqtt()->disconnectMqtt();
        armWatch->stop();
    }
    settings->setMqttIp(ip);
    mqtt()->connectMqtt(ip, settings->mqttPort(), QString(), QString(), QString());
}

int LoginSessionPrivate::joinMqttRoom(const QString &roomId, const QString &user, const QVariantMap &info)
{
    requestedRoomId = roomId;
    this->roomId = roomId + QLatin1String(RoomSuffix);
    joinAnswerOwed = true;
    subscribeTopic();

    QJsonObject data = QJsonObject::fromVariantMap(info);
    data.insert(Key::User, user);
    data.insert(Key::RoomId, this->roomId);
    const LumoMqtt::Sender sender(userId, 0, info.value(Key::TeacherName).toString(), QString());
    const MqttProtocol envelope(LumoMqtt::Type::Class, LumoMqtt::Action::AskStart, sender.toJson(), LumoMqtt::compactJson(data));
    publish(classTopic(), envelope);
    qCDebug(lcLumo) << "joinMqttRoom" << envelope.toString();
    return 0;
}

// The per-user topics are built from the logged-in user id; an id that would
// name no one or everyone is refused by the topic builder and skipped here.
void LoginSessionPrivate::subscribeTopic()
{
    qCDebug(lcLumo) << "subscribeTopic" << userId;
    for (const LumoMqtt::Topics::UserTopic kind : SubscribedUserTopics) {
        const QString topic = LumoMqtt::Topics::checkedUserTopic(kind, userId);
        if (!topic.isNull())
            mqtt()->subscribeTopic(topic);
    }
}

void LoginSessionPrivate::unsubscribeTopic()
{
    for (const LumoMqtt::Topics::UserTopic kind : SubscribedUserTopics) {
        const QString topic = LumoMqtt::Topics::checkedUserTopic(kind, userId);
        if (!topic.isNull())
            mqtt()->unsubscribeTopic(topic);
    }
}

void LoginSessionPrivate::askDetect()
{
    sendDetect();
    armWatch->detectionSent();
}

void LoginSessionPrivate::sendDetect()
{
    QJsonObject data;
    data.insert(Key::Uuid, userId);
    const LumoMqtt::Sender sender(userId, 0, QString(), QString());
    publish(detectionTopic(),
            MqttProtocol(LumoMqtt::Type::Detect, LumoMqtt::Action::Ask, sender.toJson(), LumoMqtt::compactJson(data)));
}

void LoginSessionPrivate::publish(const QString &topic, const MqttProtocol &envelope)
{
    mqtt()->pushMessage(topic, envelope.toString(), SdkSession::getInstance()->mqttQos(), false);
}

// Tells the device that the class ends, and stops listening to it.
void LoginSessionPrivate::endMqttClass()
{
    QJsonObject data;
    data.insert(Key::Result, 0);
    data.insert(Key::Uuid, userId);
    data.insert(Key::RoomId, roomId);
    data.insert(Key::Error, emptyText());
    const LumoMqtt::Sender sender(userId, 0, QString(), QString());
    publish(classTopic(),
            MqttProtocol(LumoMqtt::Type::Class, LumoMqtt::Action::End, sender.toJson(), LumoMqtt::compactJson(data)));
    joinAnswerOwed = false;
    unsubscribeTopic();
    armWatch->classEnded();
}

void LoginSessionPrivate::onDealMqttMsg(QString topic, QByteArray msg)
{
    // Every broker message reaches this handler; only the two handshake
    // topics are parsed here.
    if (topic == detectionTopic())
        dealDetectMsg(LumoMqtt::MqttSessionPrivate::delivered(topic, msg));
    else if (topic == classTopic())
        dealClassMsg(LumoMqtt::MqttSessionPrivate::delivered(topic, msg));
}

void LoginSessionPrivate::dealDetectMsg(LumoMqtt::ReceivedMessage &message)
{
    const MqttProtocol &envelope = message.envelope();
    // The library's own detection request comes back on this topic too.
    if (envelope.type() != LumoMqtt::Type::Detect)
        return;
    if (envelope.action() == LumoMqtt::Action::Ask && envelope.source() == LumoMqtt::Source::Pc) {
        armWatch->requestEchoed();
        return;
    }
    if (envelope.action() != LumoMqtt::Action::Ack)
        return;
    if (envelope.source() != LumoMqtt::Source::Arm)
        return;
    const LumoMqtt::EnvelopeData &data = message.data();
    ArmWatch::DeviceAnswer answer;
    answer.status = data.toInt(Key::Status);
    answer.armId = data.toString(Key::Uuid);
    answer.roomId = data.toString(Key::RoomId);
    switch (armWatch->answered(answer)) {
    case ArmWatch::Answer::Poll:
        // The device of a running class answering the periodic question
        // says only that it is still there.
        return;
    case ArmWatch::Answer::Held:
        qCDebug(lcLumo) << "Mqtt===ops receive detect ack" << envelope.toString();
        return;
    case ArmWatch::Answer::Report:
        break;
    }
    qCDebug(lcLumo) << "Mqtt===ops receive detect ack" << envelope.toString();
    reportAnswer(answer);
    if (armWatch->recover(answer) == ArmWatch::Recovery::Resumed)
        resumeRoom();
}

void LoginSessionPrivate::reportAnswer(const ArmWatch::DeviceAnswer &answer)
{
    mqtt()->subscribeTopic(classTopic());
    Q_EMIT q_ptr->findMqttArmRS(answer.status, answer.armId, answer.roomId);
}

void LoginSessionPrivate::onClassGone(const ArmWatch::DeviceAnswer &answer)
{
    reportAnswer(answer);
    endInterruptedRoom(QLatin1String(ClassGoneError));
}

// The class topic is subscribed again by the detection answer itself.
void LoginSessionPrivate::resumeRoom()
{
    subscribeTopic();
    qCDebug(lcLumo) << "arm room recovered" << roomId;
    Q_EMIT q_ptr->armRoomRecovered(roomId, true, QString());
    LumoMqtt::MqttSessionPrivate::instance()->releaseOutbox();
}

// The application heard of the room's end with the loss already; this only
// tells it that the room does not come back.
void LoginSessionPrivate::endInterruptedRoom(const QString &reason)
{
    unsubscribeTopic();
    qCDebug(lcLumo) << "arm room not recovered" << roomId << reason;
    LumoMqtt::MqttSessionPrivate::instance()->discardOutbox("the room did not come back");
    Q_EMIT q_ptr->armRoomRecovered(roomId, false, reason);
}

void LoginSessionPrivate::onDetectionTimeout(bool recoveryAbandoned)
{
    Q_EMIT q_ptr->findMqttArmTimeout(SdkSession::getInstance()->mqttIp());
    if (recoveryAbandoned)
        endInterruptedRoom(QLatin1String(NoAnswerError));
}


void LoginSessionPrivate::dealClassMsg(LumoMqtt::ReceivedMessage &message)
{
    const MqttProtocol &envelope = message.envelope();
    if (envelope.type() != LumoMqtt::Type::Class)
        return;
    const bool isAckStart = envelope.action() == LumoMqtt::Action::AckStart;
    const bool isEnd = envelope.action() == LumoMqtt::Action::End;
    if (!isAckStart && !isEnd)
        return;

    const LumoMqtt::EnvelopeData &data = message.data();
    const bool result = data.toInt(Key::Result) == 0;
    const QString msgRoomId = data.toString(Key::RoomId);
    const QString error = data.toString(Key::Error);
    const QString uuid = data.toString(Key::Uuid);

    if (isAckStart) {
        if (uuid != userId)
            return;
        if (!joinAnswerOwed) {
            qCDebug(lcLumo) << "mqtt unsolicited answer ignored" << envelope.type() << envelope.action();
            return;
        }
        joinAnswerOwed = false;
        if (result) {
            armWatch->classStarted(requestedRoomId, roomId);
        } else {
            unsubscribeTopic();
            armWatch->classEnded();
        }
        qCDebug(lcLumo) << "aaaaaaaaaaaarm ack class";
        Q_EMIT q_ptr->joinRoomResult(msgRoomId, result, error);
        return;
    }

    qCDebug(lcLumo) << "ops receive arm leave room" << roomId << msgRoomId << userId << uuid << result;
    if (msgRoomId == roomId && uuid == userId && envelope.source() != LumoMqtt::Source::Pc) {
        joinAnswerOwed = false;
        unsubscribeTopic();
        armWatch->classEnded();
        Q_EMIT q_ptr->armLeaveRoomResult(msgRoomId, result, error);
    }
}

void LoginSessionPrivate::onMqttStateChange(int state)
{
    if (state == MqttConnected) {
        mqtt()->subscribeTopic(detectionTopic());
        askDetect();
        // Without a class to get back, nothing waits for the device.
        if (!armWatch->recoveryPending())
            LumoMqtt::MqttSessionPrivate::instance()->releaseOutbox();
    } else if (state == MqttDisconnected) {
        joinAnswerOwed = false;
        // While the connection is being got back, the attempts that fail
        // after the reported loss are no news.
        const bool reconnecting = mqtt()->isReconnecting();
        if (!armWatch->connectionLost(reconnecting))
            return;
        if (reconnecting && SdkSession::getInstance()->mqttReportInterruptions())
            reportInterruption();
        else
            reportLoss();
    }
}

// The broker connection ended and comes back by itself: the room waits.
void LoginSessionPrivate::reportInterruption()
{
    Q_EMIT q_ptr->findMqttArmRS(-1, QString(), QString());
    if (SdkSession::getInstance()->useArm()) {
        unsubscribeTopic();
        qCDebug(lcLumo) << "arm room interrupted" << roomId;
        Q_EMIT q_ptr->armRoomInterrupted(roomId);
    }
}

void LoginSessionPrivate::onDeviceLost()
{
    if (!SdkSession::getInstance()->mqttReportInterruptions()) {
        reportLoss();
        return;
    }
    Q_EMIT q_ptr->armLost(armWatch->classArmId(), roomId);
    if (SdkSession::getInstance()->useArm()) {
        unsubscribeTopic();
        Q_EMIT q_ptr->armLeaveRoomResult(roomId, false, QLatin1String(DeviceLostError));
    }
}

void LoginSessionPrivate::reportLoss()
{
    Q_EMIT q_ptr->findMqttArmRS(-1, QString(), QString());
    if (SdkSession::getInstance()->useArm()) {
        unsubscribeTopic();
        qCDebug(lcLumo) << "aaaaaaaaarm will" << roomId;
        Q_EMIT q_ptr->armLeaveRoomResult(roomId, false, QStringLiteral("-1"));
    }
}

} // namespace LumoSdk
