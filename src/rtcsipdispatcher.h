/*
 * Declares the bridge between the engine's callback interface and Qt: the overrides are the
 * engine's way in, the signals the library's way out. There is one instance, reached through
 * getInstance(), and its signals are connected by name, which makes the spelling of their argument
 * types part of the contract. Signals for frames, audio and whiteboard messages are emitted under
 * a guard that endDirectDeliveries() can close; the others are not affected by that call.
 */
#ifndef RTCSIPDISPATCHER_H
#define RTCSIPDISPATCHER_H

#include "enginemetatypes.h"

#include <rtc/rtcmediacallback.h>
#include <rtc/rtctypes.h>

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <list>

namespace LumoSdk {

using rtc::SaveMsgRespond;
using rtc::MsgDeleteRespond;
using rtc::RtcMediaCallback;

// The engine's one callback object. Turns every engine callback, made on an
// engine thread, into a Qt signal whose arguments are owned copies; the
// sessions' private halves connect to these signals by name.
class RtcSipDispatcher : public QObject, public rtc::RtcMediaCallback
{
    Q_OBJECT

public:
    // The returned object is owned by the library and must not be deleted. Its first call
    // constructs the bridge and registers the argument types.
    static RtcSipDispatcher *getInstance();
    ~RtcSipDispatcher() override;

    // Ends the deliveries that run on the engine's thread straight into the
    // private halves (frames and whiteboard messages): none begins after
    // this call, which returns once those under way have returned. A private
    // half receiving them calls it when the library is unloaded, before it
    // goes, as the engine may still be delivering then.
    static void endDirectDeliveries();

    void onConnectResult(bool result, const std::string &error) override;
    void onLoginCallBack(bool result, const std::string &error, const rtc::LoginUserInfo &userInfo) override;
    void onGetLoginUserList(bool result, const std::string &error, const std::list<rtc::LoginUserInfo> &list) override;
    void onLoginNotify(const rtc::LoginUserInfo &userInfo) override;
    void onLogoutCallBack(bool result, const std::string &error) override;
    void onLogoutNotify(const rtc::LoginUserInfo &userInfo) override;
    // Passes on the user ID and the number of groups, not the groups.
    void onGetGroupList(const rtc::GroupListRespond &respond) override;
    // Does nothing; the response goes no further.
    void onSetUserName(const rtc::UserNameSetRespond &respond) override;
    void OnUserNameSetNotify(const rtc::UserNameSetNotify &notify) override;
    // Writes a log line and emits nothing.
    void OnGroupUserExtInfoSetNotify(const rtc::GroupUserExtInfoSetNotify &notify) override;
    void onJoinRoomCallBack(const std::string &roomId, bool result, const std::string &error) override;
    void onLeaveRoomCallBack(const std::string &roomId, bool result, const std::string &error) override;
    // Reduces the response's code to a bool, true for 0.
    void onGetGroupUserListCallBack(const rtc::GroupUserListRespond &respond) override;
    void onUserIn(const std::string &roomId, const rtc::GroupUserInfo &userInfo) override;
    // Emits userOut for reasons 1 and 2 and userAbnormal for the rest.
    void onUserOut(const std::string &roomId, const rtc::GroupUserInfo &userInfo, rtc::EOffReason reason) override;
    void onGroupUserNumChanged(const std::string &roomId, unsigned int num) override;
    void onUserUpdate(const std::string &roomId, const rtc::GroupUserInfo &userInfo) override;
    void onUserMsg(const rtc::MsgInfo &msg) override;
    void onGroupMsg(const std::string &roomId, const rtc::MsgInfo &msg) override;
    void onUserMsgAck(bool result, const std::string &error, int type, const std::string &userId, const std::string &msgId) override;
    void onGroupMsgAck(bool result, const std::string &error, int type, const std::string &roomId, const std::string &msgId) override;
    void onChatMsg(const rtc::MsgInfo &msg) override;
    void onGroupChatMsg(const std::string &roomId, const rtc::MsgInfo &msg) override;
    // Guarded: emits nothing after endDirectDeliveries().
    void onGroupPaintMsg(const std::string &roomId, const rtc::MsgInfo &msg) override;
    // Does nothing, so a sender of whiteboard messages learns nothing from this class about their
    // arrival.
    void onGroupPaintMsgAck(bool result, const std::string &error, int type, const std::string &roomId, const std::string &msgId) override;
    void onChatMsgAck(bool result, const std::string &error, rtc::ChatType type, const std::string &userId, const std::string &msgId) override;
    void onUserChatSaveCallback(const rtc::SaveMsgRespond &respond) override;
    void onGroupChatSaveCallback(const rtc::SaveMsgRespond &respond) override;
    void onUserMsgSaveCallback(const rtc::SaveMsgRespond &respond) override;
    void onGroupMsgSaveCallback(const rtc::SaveMsgRespond &respond) override;
    void onGroupPaintMsgSaveCallback(const rtc::SaveMsgRespond &respond) override;
    void onGroupChatMsgAck(bool result, const std::string &error, rtc::ChatType type, const std::string &roomId, const std::string &msgId) override;
    void onDeleteSaveChatCallback(const rtc::MsgDeleteRespond &respond) override;
    // Does nothing; the delay is not used.
    void startReLogin(unsigned int delayMs) override;
    void onDisconnect(int code, const std::string &error) override;
    void onReconectFailed(int code, const std::string &error) override;
    void onPublishResult(bool result, const std::string &error, const std::string &roomId, int index, rtc::MediaType type, MEDIAERRORCODE errorCode) override;
    void onStreamCreate(const std::string &roomId, const std::string &userId, int index, rtc::MediaType type) override;
    void onStreamDestory(const std::string &roomId, const std::string &userId, int index, rtc::MediaType type) override;
    void onPlayResult(bool result, const std::string &error, const std::string &roomId, const std::string &userId, int index, rtc::MediaType type, MEDIAERRORCODE errorCode) override;
    void onStopPlayResult(bool result, const std::string &error, const std::string &roomId, const std::string &userId, int index, rtc::MediaType type) override;
    void onLocalVolumeLevel(unsigned int level) override;
    void onRemoteVolumeLevel(const std::string &roomId, const std::string &userId, int index, unsigned int level) override;
    void onPlayFileVolumeLevel(unsigned int level) override;
    void onBandwidth(long sendBandwidth, long recvBandwidth) override;
    void onStreamBandwidth(const std::string &roomId, const std::string &userId, int index, long recvBandwidth) override;
    // Pushes the frame back to the engine for publishing before emitting it, and does neither once
    // direct deliveries have ended.
    void onLocalYuv(const std::string &roomId, int index, unsigned char *data, int len, int width, int height) override;
    void onLocalCameraYuv(int index, unsigned char *data, int len, int width, int height) override;
    void onRemoteYuv(const std::string &roomId, const std::string &userId, int index, int type, unsigned char *data, int len, int width, int height) override;
    // Emits _networkChanged, since a signal cannot share this function's name and parameters.
    void networkChanged(bool isConnect) override;
    void mediaDeviceChanged(int type, bool isInserted, const std::string &deviceId) override;
    void mediaUseDeviceChanged(int type, bool isInserted, const std::string &deviceId) override;
    void mediaAudioDefaultChanged(int type) override;
    // Ends in the library's log, not in a signal.
    void sdkLog(int level, const std::string &file, int line, const std::string &function, const std::string &message) override;
    void localAudioFrame(unsigned char *data, int len, int channel, int sampleRateHz) override;
    void remoteAudioFrame(unsigned char *data, int len, int channel, int sampleRateHz, long long rtpTimeStamp) override;

Q_SIGNALS:
    // Arguments are taken by value, so that a queued receiver works on its own copies after the
    // callback has returned. Parameter names may change freely, but changing a type, or just its
    // spelling, breaks connections made with SIGNAL() at run time, not at compile time.
    void connectResult(bool result, QString error);
    void loginResult(bool result, QString error, rtc::LoginUserInfo userInfo);
    void loginUserList(bool result, QString error, std::list<rtc::LoginUserInfo> list);
    void loginNotify(rtc::LoginUserInfo userInfo);
    void logoutNotify(rtc::LoginUserInfo userInfo);
    // count is the size of the engine's list, 0 when the user has no groups.
    void userGroupList(QString userId, int count);
    void userNameNotify(rtc::UserNameSetNotify respond);
    void logoutResult(bool result, QString err);
    void joinRoom(QString roomId, bool result, QString err);
    void leaveRoom(QString roomId, bool result, QString err);
    void userList(bool result, QString error, QString roomId, std::list<rtc::GroupUserInfo> list);
    void userIn(QString roomId, rtc::GroupUserInfo userInfo);
    void userOut(QString roomId, rtc::GroupUserInfo userInfo);
    // Takes the place of userOut and does not accompany it.
    void userAbnormal(QString roomId, rtc::GroupUserInfo userInfo);
    void userUpdate(QString roomId, rtc::GroupUserInfo userInfo);
    void userNumChanged(QString roomId, uint num);
    void groupMsg(QString roomId, rtc::MsgInfo msg);
    // RpcDispatcherPrivate connects to this signal and to groupMsg with queued connections, as
    // both are emitted on the engine's thread.
    void userMsg(rtc::MsgInfo msg);
    // The fourth argument carries the user ID that onUserMsgAck() received.
    void userMsgAck(bool result, QString error, int type, QString roomId, QString msgId);
    void groupMsgAck(bool result, QString error, int type, QString roomId, QString msgId);
    // SaveMsgRespond stands without its namespace, so the SIGNAL() text has to leave it out as
    // well: userMsgHistory(SaveMsgRespond).
    void userMsgHistory(SaveMsgRespond msg);
    void groupMsgMsgHistory(SaveMsgRespond msg);
    // A directly connected receiver runs on the engine's thread, inside the delivery that
    // endDirectDeliveries() waits for. It must therefore not block on a thread that is making that
    // call.
    void groupPaintMsg(QString roomId, rtc::MsgInfo msg);
    void groupPaintHistory(SaveMsgRespond msg);
    void chatMsg(rtc::MsgInfo msg);
    void groupChatMsg(QString roomId, rtc::MsgInfo msg);
    // type is the numeric value of the engine's rtc::ChatType.
    void chatMsgAck(bool result, QString err, int type, QString userId, QString msgId);
    void groupChatMsgAck(bool result, QString err, int type, QString roomId, QString msgId);
    void chatMsgHistory(SaveMsgRespond msg);
    void groupChatMsgHistory(SaveMsgRespond msg);
    void deleteChatMsgHistory(MsgDeleteRespond msg);
    // The error code's type is written without the rtc namespace, matching the name registered in
    // the constructor.
    void publishResult(bool result, QString error, QString roomId, int index, rtc::MediaType type, RtcMediaCallback::MEDIAERRORCODE errorCode);
    void streamCreate(QString roomId, QString userId, int index, rtc::MediaType type);
    void streamDestroy(QString roomId, QString userId, int index, rtc::MediaType type);
    void startPlayResult(bool result, QString error, QString roomId, QString userId, int index, rtc::MediaType type, RtcMediaCallback::MEDIAERRORCODE errorCode);
    void stopPlayResult(bool result, QString error, QString roomId, QString userId, int index, rtc::MediaType type);
    // uint32_t is a name Qt has to be told of, which the constructor does; a queued connection
    // depends on it.
    void localVolumeLevel(uint32_t level);
    void playFileVolumeLevel(uint32_t level);
    void remoteVolumeLevel(QString roomId, QString userId, int index, uint32_t level);
    void bandwidth(long send_bandwidth, long recv_bandwidth);
    void streamBandwidth(QString roomId, QString userId, int index, long recv_bandwidth);
    // len equals arr.size() here and in the other frame and audio signals. A missing engine buffer
    // arrives as an empty array with len 0, while width and height keep the engine's values, so a
    // receiver should check len before reading pixels.
    void localYuv(QString roomId, int index, QByteArray arr, int len, int width, int height);
    void localCameraYuv(int index, QByteArray arr, int len, int width, int height);
    void remoteYuv(QString roomId, QString userId, int index, int type, QByteArray arr, int len, int width, int height);
    void _networkChanged(bool isConenct);
    void deviceChanged(int type, bool isInserted, QString deviceId);
    void usedDeviceChanged(int type, bool isInserted, QString deviceId);
    void mediaDefaultChanged(int type);
    // Hides QObject::disconnect within this class: to break a connection through a pointer of this
    // type, call QObject::disconnect with its qualifier.
    void disconnect(int code, QString error);
    void reconectFailed(int code, QString error);
    // Emitted on the engine's audio path, so time spent in a directly connected receiver holds up
    // the engine's callback.
    void audioLocalFrame(QByteArray data, int len, int channel, int sample_rate_hz);
    void audioRemoteFrame(QByteArray data, int len, int channel, int sample_rate_hz, int64_t rtpTimeStamp);

private:
    // Private, so that getInstance() remains the one way to the object. It passes no parent, as a
    // parent would try to delete an object of static storage.
    explicit RtcSipDispatcher(QObject *parent = nullptr);
    Q_DISABLE_COPY(RtcSipDispatcher)
};

} // namespace LumoSdk

#endif
