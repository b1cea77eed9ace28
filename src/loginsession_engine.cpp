/*
 * Turns LoginSession calls into media engine requests and the engine's outcomes back into the
 * session's signals. A request copies Qt strings into the engine's std::string records and returns
 * the engine's int at once; what came of it arrives later in an onDeal slot. Login comes first:
 * its successful result stores userId and loginId, and the join requests send that loginId along.
 * Rooms and chat groups are joined through the same engine call and reported through the same
 * slots, which tell them apart by comparing the reported id with the roomId member.
 */
#include "loginsession.h"
#include "loginsession_p.h"

#include "callwarnings.h"
#include "engineaccess.h"
#include "lumolog.h"
#include "mqttsession.h"
#include "mqttvocabulary.h"
#include "sdksession.h"
#include "sdkuser.h"

#include <rtc/rtcmediasdk.h>

// The engine path: logging in, rooms and chat groups through the media
// engine, and what the engine reports of them.

namespace LumoSdk {

namespace {

const char OrgCode[] = "KTVN";
const char DeviceType[] = "DeviceWin";
const int WinClientType = 1;
const int ConflictLogoutReason = 5;

// Login notifications and login lists of these client types belong to the
// user's own kind of client.
bool isListedClientType(int clientType)
{
    // The two callers use this in opposite directions: onDealLoginNotify drops a listed type,
    // onDealLoginUserList keeps only listed ones. A login of type 3 therefore raises loginNotify
    // but does not appear in loginUserList, and one of type 2 the reverse.
    return clientType == 1 || clientType == 2 || clientType == 4;
}

QString fromEngine(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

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
    // An empty argument keeps the id already stored. The member, not the argument, goes to the
    // engine, because the logout and login list slots later compare the engine's records with it.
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
    // The id is kept without the suffix for reJoinRoom. Asked for "a1", the engine gets
    // "a1_video"; a rejoin that started from roomId would ask for "a1_video_video".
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

int LoginSessionPrivate::joinChatGroup(const QString &groupId, const QString &userInfo)
{
    const Sdk::User user = Sdk::User::fromJson(userInfo);
    // Only roomId is replaced. requestedRoomId and joinExtra stay as joinRoom left them, so a
    // later reJoinRoom still returns to the class and not to this group.
    roomId = groupId;

    rtc::JoinRoomInfo info;
    info.roomId = groupId.toStdString();
    info.userInfo = userInfo.toStdString();
    info.role = user.role();
    info.loginId = loginId.toStdString();
    // The flag marks the request as a group's, since the engine call is the one joinRoom uses. The
    // id goes out without the room suffix.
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

void LoginSessionPrivate::onDealConnectResult(bool result, QString error)
{
    Q_EMIT q_ptr->connectResult(result, error);
}

void LoginSessionPrivate::onDealLoginResult(bool result, QString error, rtc::LoginUserInfo userInfo)
{
    const QString recordLoginId = fromEngine(userInfo.loginId);
    qCDebug(lcLumo) << "loginResult" << result << error << fromEngine(userInfo.userId) << recordLoginId;
    // A failed login leaves the ids of an earlier login in place. On success they are stored
    // before loginResult is emitted, so a handler that joins a room straight away sends the new
    // loginId.
    if (result) {
        userId = fromEngine(userInfo.userId);
        loginId = recordLoginId;
        SdkSession *settings = SdkSession::getInstance();
        const QString ip = settings->mqttIp();
        // The broker is connected only after a successful login and only when an address is
        // configured; with an empty one the session works through the engine alone.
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
    // All three conditions must hold. A logout with reason 5 that names another device, or an
    // earlier login of this device, is logged and goes no further.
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
        // The type is tested before the device, so a skipped record does not use up the own
        // device's single place. If this device reports logins A (type 3), B (type 1) and C (type
        // 1), B is listed, and A and C are not.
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
    // Noted before the signal goes out, so that a handler which sends to the room from its slot
    // comes after the note. The parameter hides the member of the same name, hence this->roomId
    // below.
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
    // The comparison needs the member's old value, so the reset has to stay the last statement of
    // this slot.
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

} // namespace LumoSdk
