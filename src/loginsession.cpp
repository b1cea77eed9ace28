/*
 * Gives applications one login and room session, reached through getInstance, whose public methods
 * forward to a private object after logging doubtful arguments. That object's constructor ties the
 * session together: engine results come from RtcSipDispatcher, broker messages and connection
 * states from MqttSession, and device supervision from ArmWatch, all ending in its slots. Most
 * operations only send a request, and the outcome arrives later as a signal.
 */
#include "loginsession.h"
#include "loginsession_p.h"

#include "armwatch.h"
#include "callwarnings.h"
#include "engineaccess.h"
#include "lumolog.h"
#include "mqttsession.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"

#include <rtc/rtcmediasdk.h>

namespace LumoSdk {

// The room id is an empty text, not a null one, whenever no room is held.
QString LoginSessionPrivate::emptyText()
{
    return QString(QLatin1String(""));
}

MqttSession *LoginSessionPrivate::mqtt()
{
    return MqttSession::getInstance();
}

LoginSessionPrivate::LoginSessionPrivate(LoginSession *q)
    : q_ptr(q)
    , roomId(emptyText())
    , armWatch(new ArmWatch(this))
{
    // Checked here because this object belongs to the thread that first calls
    // LoginSession::getInstance(), and the queued slots below run only from that thread's event
    // loop.
    warnIfNoEventLoop("LoginSession");
    connect(armWatch, &ArmWatch::detectionTimedOut, this, &LoginSessionPrivate::onDetectionTimeout);
    // A device that has gone while the broker stayed is reported as a lost
    // broker connection is, so that applications have one way out of a class.
    connect(armWatch, &ArmWatch::deviceLost, this, &LoginSessionPrivate::onDeviceLost);
    // Both repeat the question through sendDetect and not askDetect, which would also call
    // detectionSent() and so report a new detection to the watch that is already running one.
    connect(armWatch, &ArmWatch::pollDue, this, &LoginSessionPrivate::sendDetect);
    connect(armWatch, &ArmWatch::askAgain, this, &LoginSessionPrivate::sendDetect);
    connect(armWatch, &ArmWatch::classGone, this, &LoginSessionPrivate::onClassGone);
    // Goes straight to the broker session; the loss then comes back here as a state change, like
    // any other.
    connect(armWatch, &ArmWatch::brokerStalled, mqtt(), &MqttSession::abandonConnection);
    RtcSipDispatcher *dispatcher = RtcSipDispatcher::getInstance();
    // Queued, so the slot runs later on this object's thread, whichever thread emits. The text
    // form is matched only at run time: a changed signature on either side still compiles, but the
    // connection fails with a logged warning. Argument types also have to be known to Qt's
    // meta-type system to be queued.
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
    // An automatic connection runs the handler inside the emit when both are on the same thread,
    // and queues it otherwise.
    connect(mqtt(), SIGNAL(receiveMsg(QString, QByteArray)), this, SLOT(onDealMqttMsg(QString, QByteArray)),
            Qt::AutoConnection);
    // The handler acts on two values, 2 for connected and 0 for disconnected; other states pass
    // without effect.
    connect(mqtt(), SIGNAL(stateChanged(int)), this, SLOT(onMqttStateChange(int)), Qt::AutoConnection);
}

LoginSessionPrivate::~LoginSessionPrivate() = default;

int LoginSessionPrivate::leaveRoom()
{
    // In device mode the class is ended by a broker message and the engine is not called. Either
    // way roomId is left as it is here, and the 0 returned says only that the request was passed
    // on, not that the room was left.
    if (SdkSession::getInstance()->useArm()) {
        endMqttClass();
    } else {
        qCDebug(lcLumo) << "llllllllllllleaveRoom" << roomId;
        engineFor("LoginSession::leaveRoom")->leaveRoom(roomId.toStdString());
    }
    return 0;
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
    // The first call builds the session together with its connections, so it should come from the
    // thread that is to receive the signals.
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
    // Only logs; the empty id still goes to the private login, whose return value the caller gets.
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
    // In device mode this is set when the class is asked for, before the device answers, so a
    // non-empty id does not prove that the class is running.
    return d->roomId;
}

void LoginSession::findMqttArm(const QString &ip)
{
    Q_D(LoginSession);
    // A live connection to the same address only asks for the device again; a different address
    // first closes the old connection. After a new connection the question is sent from the state
    // handler. The answer arrives as findMqttArmRS, or findMqttArmTimeout if none comes.
    d->findMqttArm(ip);
}

int LoginSession::joinMqttRoom(const QString &roomId, const QString &user, const QVariantMap &info)
{
    Q_D(LoginSession);
    LumoSdk::warnIfEmpty("LoginSession::joinMqttRoom", "room id", roomId);
    LumoSdk::warnIfNotUserRecord("LoginSession::joinMqttRoom", user);
    // Checks d->userId, not the user argument, since that id names the subscribed topics and the
    // sender. A start answer carrying another id is dropped, so it has to be set before this call.
    LumoSdk::warnIfSelfUnset("LoginSession::joinMqttRoom", d->userId);
    // Returns 0 once the request is published; the device's verdict follows as joinRoomResult.
    return d->joinMqttRoom(roomId, user, info);
}
