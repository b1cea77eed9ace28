#ifndef RTC_RTCMEDIACALLBACK_H
#define RTC_RTCMEDIACALLBACK_H

#include <rtc/rtcglobal.h>
#include <rtc/rtctypes.h>

#include <list>
#include <string>

namespace rtc {

// The engine reports every outcome and event through the one callback object
// registered with RtcMediaSdk::setCallback. Calls arrive on the engine's own
// threads; every argument is valid only for the duration of the call.
class RTC_API RtcMediaCallback
{
public:
    enum MEDIAERRORCODE : int {
        MEDIA_ERROR_NONE = 0,
        MEDIA_ERROR_NETWORK = 1,
        MEDIA_ERROR_TIMEOUT = 2,
        MEDIA_ERROR_SERVER = 3,
        MEDIA_ERROR_PARAM = 4,
        MEDIA_ERROR_DEVICE = 5
    };

    virtual ~RtcMediaCallback();

    virtual void onConnectResult(bool /*result*/, const std::string &/*error*/) {}
    virtual void onLoginCallBack(bool /*result*/, const std::string &/*error*/, const LoginUserInfo &/*userInfo*/) {}
    virtual void onGetLoginUserList(bool /*result*/, const std::string &/*error*/, const std::list<LoginUserInfo> &/*list*/) {}
    virtual void onLoginNotify(const LoginUserInfo &/*userInfo*/) {}
    virtual void onLogoutCallBack(bool /*result*/, const std::string &/*error*/) {}
    virtual void onLogoutNotify(const LoginUserInfo &/*userInfo*/) {}
    virtual void onGetGroupList(const GroupListRespond &/*respond*/) {}
    virtual void onSetUserName(const UserNameSetRespond &/*respond*/) {}
    virtual void OnSetUserExtInfo(const UserExtInfoSetRespond &/*respond*/) {}
    virtual void OnSetGroupUserExtInfo(const GroupUserExtInfoSetRespond &/*respond*/) {}
    virtual void OnSetGroupExtInfo(const GroupExtInfoSetRespond &/*respond*/) {}
    virtual void OnUserNameSetNotify(const UserNameSetNotify &/*notify*/) {}
    virtual void OnUserExtInfoSetNotify(const UserExtInfoSetNotify &/*notify*/) {}
    virtual void OnSetGroupUserRole(const GroupUserRoleSetRespond &/*respond*/) {}
    virtual void OnGroupUserRoleSetNotify(const GroupUserRoleSetNotify &/*notify*/) {}
    virtual void OnGroupUserExtInfoSetNotify(const GroupUserExtInfoSetNotify &/*notify*/) {}
    virtual void OnGroupExtInfoSetNotify(const GroupExtInfoSetNotify &/*notify*/) {}
    virtual void onJoinRoomCallBack(const std::string &/*roomId*/, bool /*result*/, const std::string &/*error*/) {}
    virtual void onLeaveRoomCallBack(const std::string &/*roomId*/, bool /*result*/, const std::string &/*error*/) {}
    virtual void onGetGroupUserListCallBack(const GroupUserListRespond &/*respond*/) {}
    virtual void onUserIn(const std::string &/*roomId*/, const GroupUserInfo &/*userInfo*/) {}
    virtual void onUserOut(const std::string &/*roomId*/, const GroupUserInfo &/*userInfo*/, EOffReason /*reason*/) {}
    virtual void onGroupUserNumChanged(const std::string &/*roomId*/, unsigned int /*num*/) {}
    virtual void onUserUpdate(const std::string &/*roomId*/, const GroupUserInfo &/*userInfo*/) {}
    virtual void onUserMsg(const MsgInfo &/*msg*/) {}
    virtual void onGroupMsg(const std::string &/*roomId*/, const MsgInfo &/*msg*/) {}
    virtual void onUserMsgAck(bool /*result*/, const std::string &/*error*/, int /*type*/, const std::string &/*userId*/, const std::string &/*msgId*/) {}
    virtual void onGroupMsgAck(bool /*result*/, const std::string &/*error*/, int /*type*/, const std::string &/*roomId*/, const std::string &/*msgId*/) {}
    virtual void onChatMsg(const MsgInfo &/*msg*/) {}
    virtual void onGroupChatMsg(const std::string &/*roomId*/, const MsgInfo &/*msg*/) {}
    virtual void onUserPaintMsg(const MsgInfo &/*msg*/) {}
    virtual void onGroupPaintMsg(const std::string &/*roomId*/, const MsgInfo &/*msg*/) {}
    virtual void onUserPaintMsgAck(bool /*result*/, const std::string &/*error*/, int /*type*/, const std::string &/*userId*/, const std::string &/*msgId*/) {}
    virtual void onGroupPaintMsgAck(bool /*result*/, const std::string &/*error*/, int /*type*/, const std::string &/*roomId*/, const std::string &/*msgId*/) {}
    virtual void onChatMsgAck(bool /*result*/, const std::string &/*error*/, ChatType /*type*/, const std::string &/*userId*/, const std::string &/*msgId*/) {}
    virtual void onUserChatSaveCallback(const SaveMsgRespond &/*respond*/) {}
    virtual void onGroupChatSaveCallback(const SaveMsgRespond &/*respond*/) {}
    virtual void onUserMsgSaveCallback(const SaveMsgRespond &/*respond*/) {}
    virtual void onGroupMsgSaveCallback(const SaveMsgRespond &/*respond*/) {}
    virtual void onUserPaintMsgSaveCallback(const SaveMsgRespond &/*respond*/) {}
    virtual void onGroupPaintMsgSaveCallback(const SaveMsgRespond &/*respond*/) {}
    virtual void onGroupChatMsgAck(bool /*result*/, const std::string &/*error*/, ChatType /*type*/, const std::string &/*roomId*/, const std::string &/*msgId*/) {}
    virtual void onDeleteSaveMsgCallback(const MsgDeleteRespond &/*respond*/) {}
    virtual void onDeleteSavePaintMsgCallback(const MsgDeleteRespond &/*respond*/) {}
    virtual void onDeleteSaveChatCallback(const MsgDeleteRespond &/*respond*/) {}
    virtual void startReLogin(unsigned int /*delayMs*/) {}
    virtual void onDisconnect(int /*code*/, const std::string &/*error*/) {}
    virtual void onReconectFailed(int /*code*/, const std::string &/*error*/) {}
    virtual void onPublishResult(bool /*result*/, const std::string &/*error*/, const std::string &/*roomId*/, int /*index*/, MediaType /*type*/, MEDIAERRORCODE /*errorCode*/) {}
    virtual void onStreamCreate(const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, MediaType /*type*/) {}
    virtual void onStreamDestory(const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, MediaType /*type*/) {}
    virtual void onPlayResult(bool /*result*/, const std::string &/*error*/, const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, MediaType /*type*/, MEDIAERRORCODE /*errorCode*/) {}
    virtual void onStopPlayResult(bool /*result*/, const std::string &/*error*/, const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, MediaType /*type*/) {}
    virtual void onLocalVolumeLevel(unsigned int /*level*/) {}
    virtual void onRemoteVolumeLevel(const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, unsigned int /*level*/) {}
    virtual void onPlayFileVolumeLevel(unsigned int /*level*/) {}
    virtual void onBandwidth(long /*sendBandwidth*/, long /*recvBandwidth*/) {}
    virtual void onStreamBandwidth(const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, long /*recvBandwidth*/) {}
    virtual void onLocalYuv(const std::string &/*roomId*/, int /*index*/, unsigned char */*data*/, int /*len*/, int /*width*/, int /*height*/) {}
    virtual void onLocalCameraYuv(int /*index*/, unsigned char */*data*/, int /*len*/, int /*width*/, int /*height*/) {}
    virtual void onRemoteYuv(const std::string &/*roomId*/, const std::string &/*userId*/, int /*index*/, int /*type*/, unsigned char */*data*/, int /*len*/, int /*width*/, int /*height*/) {}
    virtual void networkChanged(bool /*isConnect*/) {}
    virtual void mediaDeviceChanged(int /*type*/, bool /*isInserted*/, const std::string &/*deviceId*/) {}
    virtual void mediaUseDeviceChanged(int /*type*/, bool /*isInserted*/, const std::string &/*deviceId*/) {}
    virtual void mediaAudioDefaultChanged(int /*type*/) {}
    virtual void sdkLog(int /*level*/, const std::string &/*file*/, int /*line*/, const std::string &/*function*/, const std::string &/*message*/) {}
    virtual void localAudioFrame(unsigned char */*data*/, int /*len*/, int /*channel*/, int /*sampleRateHz*/) {}
    virtual void remoteAudioFrame(unsigned char */*data*/, int /*len*/, int /*channel*/, int /*sampleRateHz*/, long long /*rtpTimeStamp*/) {}
    virtual void rtcNetworkStatus(int /*quality*/, int /*rtt*/, int /*lossRate*/) {}
};

} // namespace rtc

#endif
