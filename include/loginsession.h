#ifndef LOGINSESSION_H
#define LOGINSESSION_H

#include "lumosdk_global.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class LoginSessionPrivate;

// Connection, login and logout, the user's other logins, rooms and chat
// groups through the engine, and the device room over MQTT. Outcomes arrive
// as signals on the thread that owns the session (the first getInstance()
// caller, which must run a Qt event loop); call it from that thread only.
class LUMOSDK_EXPORT LoginSession : public QObject
{
    Q_OBJECT

public:
    static LoginSession *getInstance();

    ~LoginSession() override;

    int startConnect();
    int disConnect();
    int login(const QString &userId, const QString &userName, const QString &deviceId);
    void logout();
    QString loginId();
    int getLoginUserList(const QString &userId);

    // The room id seen by the engine and the other sessions is the
    // application's id followed by "_video"; a chat group keeps its own id.
    int joinRoom(const QString &roomId, const QString &userInfo, const QString &extra);
    void reJoinRoom(const QString &userInfo);
    int leaveRoom();
    int joinChatGroup(const QString &groupId, const QString &userInfo);
    int leaveChatGroup(const QString &groupId);
    void getGroupList(const QString &userId);
    QString roomId();

    // Device path: connects the broker at ip and looks for the classroom
    // device there; then asks the device to start the class.
    void findMqttArm(const QString &ip);
    int joinMqttRoom(const QString &roomId, const QString &user, const QVariantMap &info);

Q_SIGNALS:
    void connectResult(bool result, QString err);
    void loginResult(bool result, QString err, QString loginId);
    void loginNotify(QString userId, QString loginId);
    void loginConflict(QString userId, QString loginId);
    void userGroupList(QString userId, int count);
    void loginUserList(bool result, QString err, QStringList loginId);
    void logoutResult(bool result, QString err);
    void joinRoomResult(QString roomId, bool result, QString err);
    void leaveRoomResult(QString roomId, bool result, QString err);
    void joinChatGroupResult(QString groupId, bool result, QString err);
    void leaveChatGroupResult(QString groupId, bool result, QString err);
    void findMqttArmRS(int status, QString armId, QString roomId);
    void joinOpsRoomReady();
    void joinOpsRoomResult(QString roomId, bool result, QString err, QVariantMap map);
    void armLeaveRoomResult(QString roomId, bool result, QString err);
    void networkChanged(bool isConenct);

private:
    explicit LoginSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(LoginSession)
    Q_DECLARE_PRIVATE(LoginSession)

    LoginSessionPrivate *d_ptr;
};

#endif
