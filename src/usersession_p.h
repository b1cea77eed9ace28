#ifndef USERSESSION_P_H
#define USERSESSION_P_H

#include "enginemetatypes.h"
#include "roster.h"
#include "sdkuser.h"
#include "usersession.h"

#include <rtc/rtctypes.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <list>

namespace LumoMqtt {
class EnvelopeData;
class ReceivedMessage;
}

namespace LumoSdk {

class UserSessionPrivate : public QObject
{
    Q_OBJECT
    LUMO_DECLARE_PUBLIC(UserSession)

public:
    explicit UserSessionPrivate(UserSession *q);

    Sdk::User self;
    Roster users;
    UserSession *const q_ptr;

private Q_SLOTS:
    void onDealUserNameNotify(rtc::UserNameSetNotify respond);
    void onDealUserIn(QString roomId, const rtc::GroupUserInfo &userInfo);
    void onDealUserOut(QString roomId, const rtc::GroupUserInfo &userInfo);
    void onDealUserAbnormal(QString roomId, const rtc::GroupUserInfo &userInfo);
    void onDealUserUpdate(QString roomId, const rtc::GroupUserInfo &userInfo);
    void onDealUserList(bool result, QString error, QString roomId, const std::list<rtc::GroupUserInfo> &list);
    void onDealUserNumChange(QString roomId, uint num);
    void onDealDisconnect(int code, QString error);
    void onDealReconectFailed(int code, QString error);
    void onDealMqttMsg(QString topic, QByteArray msg);

private:
    static bool isCurrentRoom(const QString &roomId);
    bool isSelf(const Sdk::User &user) const;
    // Applies a member who entered: the local user's own entry starts the
    // roster afresh.
    void admit(const Sdk::User &user);
    // Whether the roster can take user from the device: it is known, or the
    // local user, or the roster is below its limit. Logs a refusal.
    bool hasRoomFor(const Sdk::User &user) const;
    static bool fitsTextLimit(const Sdk::User &user);
    void dealMqttUserList(LumoMqtt::ReceivedMessage &message);
    void dealMqttUserNumber(const LumoMqtt::EnvelopeData &data);
    void publishUpdateRequest(const QString &roomId, const Sdk::User &user);
};

} // namespace LumoSdk

#endif
