#ifndef LOGINSESSION_P_H
#define LOGINSESSION_P_H

#include "armwatch.h"
#include "enginemetatypes.h"
#include "loginsession.h"

#include <rtc/rtctypes.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <list>

class MqttProtocol;
class MqttSession;
namespace LumoMqtt {
class ReceivedMessage;
}

namespace LumoSdk {

// State and event handling of LoginSession. Engine outcomes arrive through
// queued connections from the callback bridge; broker events arrive directly
// from MqttSession, which lives on the same thread. The engine path is in
// loginsession_engine.cpp, the device path through the broker in
// loginsession_device.cpp.
class LoginSessionPrivate : public QObject
{
    Q_OBJECT
    LUMO_DECLARE_PUBLIC(LoginSession)

public:
    explicit LoginSessionPrivate(LoginSession *q);
    ~LoginSessionPrivate() override;

    int startConnect();
    int disConnect();
    int login(const QString &userId, const QString &userName, const QString &deviceId);
    void logout();
    int getLoginUserList(const QString &userId);

    int joinRoom(const QString &roomId, const QString &userInfo, const QString &extra);
    void reJoinRoom(const QString &userInfo);
    int leaveRoom();
    int joinChatGroup(const QString &groupId, const QString &userInfo);
    int leaveChatGroup(const QString &groupId);
    void getGroupList(const QString &userId);

    void findMqttArm(const QString &ip);
    int joinMqttRoom(const QString &roomId, const QString &user, const QVariantMap &info);

    void subscribeTopic();
    void unsubscribeTopic();
    void askDetect();

    LoginSession *const q_ptr;
    QString userId;
    QString loginId;
    QString requestedRoomId;
    QString roomId;
    QString joinExtra;
    QString deviceId;
    // Set by joinMqttRoom until the device's answer: only then does an
    // "ack_start" count.
    bool joinAnswerOwed = false;
    ArmWatch *armWatch;

private Q_SLOTS:
    void onDealConnectResult(bool result, QString error);
    void onDealLoginResult(bool result, QString error, rtc::LoginUserInfo userInfo);
    void onDealLoginNotify(rtc::LoginUserInfo userInfo);
    void onDealLogoutNotify(rtc::LoginUserInfo userInfo);
    void onDealGroupList(QString userId, int count);
    void onDealLoginUserList(bool result, QString error, std::list<rtc::LoginUserInfo> list);
    void onDealLogoutResult(bool result, QString error);
    void onDealJoinRoom(QString roomId, bool result, QString err);
    void onDealLeaveRoom(QString roomId, bool result, QString err);
    void onDealNetworkChanged(bool isConenct);
    void onDealMqttMsg(QString topic, QByteArray msg);
    void onMqttStateChange(int state);

private:
    // A class's room on either transport is the room asked for with this
    // suffix.
    static constexpr char RoomSuffix[] = "_video";
    static QString emptyText();
    static MqttSession *mqtt();

    void endMqttClass();
    void publish(const QString &topic, const MqttProtocol &envelope);
    void dealDetectMsg(LumoMqtt::ReceivedMessage &message);
    void dealClassMsg(LumoMqtt::ReceivedMessage &message);
    void sendDetect();
    void reportLoss();
    void reportInterruption();
    void onDeviceLost();
    void reportAnswer(const ArmWatch::DeviceAnswer &answer);
    void onClassGone(const ArmWatch::DeviceAnswer &answer);
    void resumeRoom();
    void endInterruptedRoom(const QString &reason);
    void onDetectionTimeout(bool recoveryAbandoned);
};

} // namespace LumoSdk

#endif
