#include "loginsession.h"
#include "loginsession_p.h"

#include "armwatch.h"
#include "callwarnings.h"
#include "compactjson.h"
#include "engineaccess.h"
#include "envelopedata.h"
#include "lumolog.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"
#include "sdkuser.h"

#include <rtc/rtcmediasdk.h>

#include <QJsonObject>
#include <QVariant>

namespace LumoSdk {

namespace {

const char OrgCode[] = "KTVN";
const char DeviceType[] = "DeviceWin";
const char RoomSuffix[] = "_video";
const int WinClientType = 1;
const int ConflictLogoutReason = 5;
const int MqttDisconnected = 0;
const int MqttConnected = 2;

// Members of the device messages' data objects.
namespace Key = LumoMqtt::Key;

// The error texts of armRoomRecovered when the class does not go on.
const char ClassGoneError[] = "the class is gone";
const char NoAnswerError[] = "the device did not answer";
const char DeviceLostError[] = "the device stopped answering";

// Login notifications and login lists of these client types belong to the
// user's own kind of client.
bool isListedClientType(int clientType)
{
    return clientType == 1 || clientType == 2 || clientType == 4;
}

// The room id is an empty text, not a null one, whenever no room is held.
QString emptyText()
{
    return QString(QLatin1String(""));
}

MqttSession *mqtt()
{
    return MqttSession::getInstance();
}

QString fromEngine(const std::string &text)
{
    return QString::fromStdString(text);
}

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

LoginSessionPrivate::LoginSessionPrivate(LoginSession *q)
    : q_ptr(q)
    , roomId(emptyText())
    , armWatch(new ArmWatch(this))
{
    warnIfNoEventLoop("LoginSession");
    connect(armWatch, &ArmWatch::detectionTimedOut, this, &LoginSessionPrivate::onDetectionTimeout);
    // A device that has gone while the broker stayed is reported as a lost
    // broker connection is, so that applications have one way out of a class.
    connect(armWatch, &ArmWatch::deviceLost, this, &LoginSessionPrivate::onDeviceLost);
    connect(armWatch, &ArmWatch::pollDue, this, &LoginSessionPrivate::sendDetect);
    connect(armWatch, &ArmWatch::askAgain, this, &LoginSessionPrivate::sendDetect);
    connect(armWatch, &ArmWatch::classGone, this, &LoginSessionPrivate::onClassGone);
    connect(armWatch, &ArmWatch::brokerStalled, mqtt(), &MqttSession::abandonConnection);
    RtcSipDispatcher *dispatcher = RtcSipDispatcher::getInstance();
    connect(dispatcher, SIGNAL(connectResult(bool, QString)), this, SLOT(onDealConnectResult(bool, QString)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(loginResult(bool, QString, rtc::LoginUserInfo)), this,
            SLOT(onDealLoginResult(bool, QString, rtc::LoginUserInfo)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(loginNotify(rtc::LoginUserInfo)), this, SLOT(onDealLoginNotify(rtc::LoginUserInfo)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(logoutNotify(rtc::LoginUserInfo)), this, SLOT(onDealLogoutNotify(rtc::LoginUserInfo)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(userGroupList(QString, int)), this, SLOT(onDealGroupList(QString, int)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(loginUserList(bool, QString, std::list<rtc::LoginUserInfo>)), this,
            SLOT(onDealLoginUserList(bool, QString, std::list<rtc::LoginUserInfo>)), Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(logoutResult(bool, QString)), this, SLOT(onDealLogoutResult(bool, QString)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(joinRoom(QString, bool, QString)), this, SLOT(onDealJoinRoom(QString, bool, QString)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(leaveRoom(QString, bool, QString)), this, SLOT(onDealLeaveRoom(QString, bool, QString)),
            Qt::QueuedConnection);
    connect(dispatcher, SIGNAL(_networkChanged(bool)), this, SLOT(onDealNetworkChanged(bool)), Qt::QueuedConnection);
    connect(mqtt(), SIGNAL(receiveMsg(QString, QByteArray)), this, SLOT(onDealMqttMsg(QString, QByteArray)),
            Qt::AutoConnection);
    connect(mqtt(), SIGNAL(stateChanged(int)), this, SLOT(onMqttStateChange(int)), Qt::AutoConnection);
}

LoginSessionPrivate::~LoginSessionPrivate() = default;

int LoginSessionPrivate::startConnect()
{
    return engineFor("LoginSession::startConnect")->startConnect();
}

int LoginSessionPrivate::disConnect()
{
    return engineFor("LoginSession::disConnect")->disConnect();
}

int LoginSessionPrivate::login(const QString &userId, const QString &userName, const QString &deviceId)
{
    if (!deviceId.isEmpty())
        this->deviceId = deviceId;

    rtc::LoginUserInfo info;
    info.appName = QString(LumoMqtt::ProductName).toStdString();
    info.orgCode = OrgCode;
    info.userId = userId.toStdString();
    info.userName = userName.toStdString();
    info.deviceId = this->deviceId.toStdString();
    info.deviceType = DeviceType;
    info.clientType = WinClientType;
    return engineFor("LoginSession::login")->login(info);
}

void LoginSessionPrivate::logout()
{
    qCDebug(lcLumo) << "llllllllllllogout";
    engineFor("LoginSession::logout")->logout();
}

int LoginSessionPrivate::getLoginUserList(const QString &userId)
{
    return engineFor("LoginSession::getLoginUserList")->getLoginUserList(userId.toStdString());
}

int LoginSessionPrivate::joinRoom(const QString &roomId, const QString &userInfo, const QString &extra)
{
    const Sdk::User user = Sdk::User::fromJson(userInfo);
    requestedRoomId = roomId;
    this->roomId = roomId + QLatin1String(RoomSuffix);
    joinExtra = extra;

    rtc::JoinRoomInfo info;
    info.roomId = this->roomId.toStdString();
    info.userInfo = userInfo.toStdString();
    info.role = user.role();
    info.loginId = loginId.toStdString();
    info.userName = user.userName().toStdString();
    info.extra = extra.toStdString();
    qCDebug(lcLumo) << "jjjjjjjjjjjoinRoom" << loginId << userInfo << this->roomId << user.role();
    return engineFor("LoginSession::joinRoom")->joinRoom(info);
}

void LoginSessionPrivate::reJoinRoom(const QString &userInfo)
{
    // Copies: joinRoom overwrites the members it is given.
    const QString room = requestedRoomId;
    const QString extra = joinExtra;
    joinRoom(room, userInfo, extra);
}

int LoginSessionPrivate::leaveRoom()
{
    if (SdkSession::getInstance()->useArm()) {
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
    } else {
        qCDebug(lcLumo) << "llllllllllllleaveRoom" << roomId;
        engineFor("LoginSession::leaveRoom")->leaveRoom(roomId.toStdString());
    }
    return 0;
}

int LoginSessionPrivate::joinChatGroup(const QString &groupId, const QString &userInfo)
{
    const Sdk::User user = Sdk::User::fromJson(userInfo);
    roomId = groupId;

    rtc::JoinRoomInfo info;
    info.roomId = groupId.toStdString();
    info.userInfo = userInfo.toStdString();
    info.role = user.role();
    info.loginId = loginId.toStdString();
    info.isGroup = true;
    return engineFor("LoginSession::joinChatGroup")->joinRoom(info);
}

int LoginSessionPrivate::leaveChatGroup(const QString &groupId)
{
    return engineFor("LoginSession::leaveChatGroup")->leaveRoom(groupId.toStdString());
}

void LoginSessionPrivate::getGroupList(const QString &userId)
{
    rtc::GroupListRequest request;
    request.userId = userId.toStdString();
    request.deviceId = deviceId.toStdString();
    request.field10 = 1;
    engineFor("LoginSession::getGroupList")->getGroupList(request);
}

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

void LoginSessionPrivate::onDealConnectResult(bool result, QString error)
{
    Q_EMIT q_ptr->connectResult(result, error);
}

void LoginSessionPrivate::onDealLoginResult(bool result, QString error, rtc::LoginUserInfo userInfo)
{
    const QString recordLoginId = fromEngine(userInfo.loginId);
    qCDebug(lcLumo) << "loginResult" << result << error << fromEngine(userInfo.userId) << recordLoginId;
    if (result) {
        userId = fromEngine(userInfo.userId);
        loginId = recordLoginId;
        SdkSession *settings = SdkSession::getInstance();
        const QString ip = settings->mqttIp();
        if (!ip.isEmpty())
            mqtt()->connectMqtt(ip, settings->mqttPort(), QString(), QString(), QString());
    }
    Q_EMIT q_ptr->loginResult(result, error, recordLoginId);
}

void LoginSessionPrivate::onDealLoginNotify(rtc::LoginUserInfo userInfo)
{
    if (isListedClientType(userInfo.clientType))
        return;
    Q_EMIT q_ptr->loginNotify(fromEngine(userInfo.userId), fromEngine(userInfo.loginId));
}

void LoginSessionPrivate::onDealLogoutNotify(rtc::LoginUserInfo userInfo)
{
    qCDebug(lcLumo) << "llllllllloginid" << fromEngine(userInfo.loginId) << loginId << userInfo.logoutReason << deviceId
                    << fromEngine(userInfo.deviceId);
    if (userInfo.logoutReason == ConflictLogoutReason && userInfo.deviceId == deviceId.toStdString()
        && userInfo.loginId == loginId.toStdString())
        Q_EMIT q_ptr->loginConflict(fromEngine(userInfo.userId), fromEngine(userInfo.loginId));
}

void LoginSessionPrivate::onDealGroupList(QString userId, int count)
{
    Q_EMIT q_ptr->userGroupList(userId, count);
}

void LoginSessionPrivate::onDealLoginUserList(bool result, QString error, std::list<rtc::LoginUserInfo> list)
{
    const std::string ownDevice = deviceId.toStdString();
    QStringList loginIds;
    // The own device is listed once, however many of its logins the engine
    // reports.
    bool ownDeviceAllowed = true;
    for (const rtc::LoginUserInfo &record : list) {
        qCDebug(lcLumo) << "loginUserList" << fromEngine(record.userName) << fromEngine(record.deviceId)
                        << record.clientType << fromEngine(record.loginId);
        if (!isListedClientType(record.clientType))
            continue;
        if (record.deviceId == ownDevice) {
            if (!ownDeviceAllowed)
                continue;
            ownDeviceAllowed = false;
        }
        loginIds.append(fromEngine(record.loginId));
    }
    Q_EMIT q_ptr->loginUserList(result, error, loginIds);
}

void LoginSessionPrivate::onDealLogoutResult(bool result, QString error)
{
    Q_EMIT q_ptr->logoutResult(result, error);
}

void LoginSessionPrivate::onDealJoinRoom(QString roomId, bool result, QString err)
{
    qCDebug(lcLumo) << "joinRoom" << this->roomId << roomId << result << err;
    if (result)
        noteJoined(roomId);
    if (roomId == this->roomId)
        Q_EMIT q_ptr->joinRoomResult(roomId, result, err);
    else
        Q_EMIT q_ptr->joinChatGroupResult(roomId, result, err);
}

void LoginSessionPrivate::onDealLeaveRoom(QString roomId, bool result, QString err)
{
    qCDebug(lcLumo) << "leaveRoom" << this->roomId << roomId << result << err;
    if (result)
        noteLeft(roomId);
    if (roomId == this->roomId)
        Q_EMIT q_ptr->leaveRoomResult(roomId, result, err);
    else
        Q_EMIT q_ptr->leaveChatGroupResult(roomId, result, err);
    this->roomId = emptyText();
}

void LoginSessionPrivate::onDealNetworkChanged(bool isConenct)
{
    Q_EMIT q_ptr->networkChanged(isConenct);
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

using LumoSdk::LoginSessionPrivate;

LoginSession::LoginSession(QObject *parent)
    : QObject(parent)
    , d_ptr(new LoginSessionPrivate(this))
{
}

LoginSession::~LoginSession() = default;

LoginSession *LoginSession::getInstance()
{
    static LoginSession instance;
    return &instance;
}

int LoginSession::startConnect()
{
    Q_D(LoginSession);
    return d->startConnect();
}

int LoginSession::disConnect()
{
    Q_D(LoginSession);
    return d->disConnect();
}

int LoginSession::login(const QString &userId, const QString &userName, const QString &deviceId)
{
    Q_D(LoginSession);
    LumoSdk::warnIfEmpty("LoginSession::login", "user id", userId);
    return d->login(userId, userName, deviceId);
}

void LoginSession::logout()
{
    Q_D(LoginSession);
    d->logout();
}

QString LoginSession::loginId()
{
    Q_D(LoginSession);
    return d->loginId;
}

int LoginSession::getLoginUserList(const QString &userId)
{
    Q_D(LoginSession);
    return d->getLoginUserList(userId);
}

int LoginSession::joinRoom(const QString &roomId, const QString &userInfo, const QString &extra)
{
    Q_D(LoginSession);
    LumoSdk::warnIfEmpty("LoginSession::joinRoom", "room id", roomId);
    return d->joinRoom(roomId, userInfo, extra);
}

void LoginSession::reJoinRoom(const QString &userInfo)
{
    Q_D(LoginSession);
    d->reJoinRoom(userInfo);
}

int LoginSession::leaveRoom()
{
    Q_D(LoginSession);
    return d->leaveRoom();
}

int LoginSession::joinChatGroup(const QString &groupId, const QString &userInfo)
{
    Q_D(LoginSession);
    LumoSdk::warnIfEmpty("LoginSession::joinChatGroup", "group id", groupId);
    return d->joinChatGroup(groupId, userInfo);
}

int LoginSession::leaveChatGroup(const QString &groupId)
{
    Q_D(LoginSession);
    return d->leaveChatGroup(groupId);
}

void LoginSession::getGroupList(const QString &userId)
{
    Q_D(LoginSession);
    d->getGroupList(userId);
}

QString LoginSession::roomId()
{
    Q_D(LoginSession);
    return d->roomId;
}

void LoginSession::findMqttArm(const QString &ip)
{
    Q_D(LoginSession);
    d->findMqttArm(ip);
}

int LoginSession::joinMqttRoom(const QString &roomId, const QString &user, const QVariantMap &info)
{
    Q_D(LoginSession);
    LumoSdk::warnIfEmpty("LoginSession::joinMqttRoom", "room id", roomId);
    LumoSdk::warnIfNotUserRecord("LoginSession::joinMqttRoom", user);
    LumoSdk::warnIfSelfUnset("LoginSession::joinMqttRoom", d->userId);
    return d->joinMqttRoom(roomId, user, info);
}
