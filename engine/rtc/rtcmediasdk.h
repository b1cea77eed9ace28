/*
 * Declares the abstract boundary between callers and the media engine. Requests go in through pure
 * virtual methods, mostly with records and enumerations from rtctypes.h, and results come back
 * through the one object given to setCallback. A return value therefore speaks for the acceptance
 * of a request, not for its success. Senders and history queries also hand a message id back
 * through a reference parameter, which lets a caller match later results or continue a query.
 */
#ifndef RTC_RTCMEDIASDK_H
#define RTC_RTCMEDIASDK_H

#include <rtc/rtcglobal.h>
#include <rtc/rtcmediacallback.h>
#include <rtc/rtctypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rtc {

// The media and signalling engine. Every operation returns at once with 0
// when the request was accepted; its outcome arrives later through the
// registered RtcMediaCallback, on one of the engine's threads.
class RTC_API RtcMediaSdk
{
public:
    // Static, so it can be called before any object exists; the other operations go through the
    // pointer it returns.
    static RtcMediaSdk *getInstance();
    static std::string getVersion();

    // Virtual, so that deleting through this interface runs the implementation's destructor as
    // well.
    virtual ~RtcMediaSdk();

    // int and bool convert into each other silently, so a call with mode, appNumber or a flag in
    // the wrong place still compiles.
    virtual int initSdk(const std::string &appName, const std::string &platform, int mode,
                        const std::string &appText, int appNumber, bool flagA, bool flagB) = 0;
    // Returns nothing, unlike the requests, so a caller gets no acceptance code here. The object's
    // methods must cope with being called from a thread other than the caller's.
    virtual void setCallback(RtcMediaCallback *callback) = 0;

    virtual int startConnect() = 0;
    virtual int disConnect() = 0;
    virtual int login(const LoginUserInfo &userInfo) = 0;
    virtual int logout() = 0;
    virtual int getLoginUserList(const std::string &userId) = 0;

    virtual int joinRoom(const JoinRoomInfo &info) = 0;
    virtual int leaveRoom(const std::string &roomId) = 0;
    virtual int getGroupList(const GroupListRequest &request) = 0;

    virtual int updateLoginUserName(const std::string &userName, const std::string &loginId, bool notify) = 0;
    virtual int updateGroupUserInfo(const std::string &roomId, const std::string &userInfo,
                                    const std::string &extra, bool notify) = 0;

    // msgId is written with the id the engine gives the new message.
    virtual int sendChatMsg(const std::string &userId, ChatType type, const std::string &content,
                            MsgUserSaveType saveType, std::string &msgId, bool self) = 0;
    // Both chat sends take saveType before msgId; the sends with a data parameter take it after
    // self.
    virtual int sendGroupChatMsg(const std::string &roomId, ChatType type, const std::string &content,
                                 MsgGroupSaveType saveType, std::string &msgId, bool self) = 0;
    // The type is a plain int here, not a ChatType. A std::string may hold zero bytes, so data can
    // carry raw bytes when binary is set.
    virtual int sendUserMsg(const std::string &userId, int type, const std::string &data, bool binary,
                            std::string &msgId, bool self, MsgUserSaveType saveType) = 0;
    virtual int sendGroupMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                             std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit) = 0;
    // Has the same parameter list as sendGroupMsg, so the compiler can't tell a mixed-up call.
    virtual int sendGroupPaintMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                                  std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit) = 0;

    // History queries: msgId pages through the store and is written back.
    virtual int getSaveUserChatMsg(const std::string &userId, ChatType type, uint64_t startTime, uint64_t endTime,
                                   int maxNum, int option, std::string &msgId) = 0;
    // Pass the same msgId variable again to continue a query; a literal or temporary doesn't bind
    // to this reference.
    virtual int getSaveGroupChatMsg(const std::string &roomId, ChatType type, uint64_t startTime, uint64_t endTime,
                                    int maxNum, int option, std::string &msgId) = 0;
    virtual int getSaveUserMsg(const std::string &userId, int type, uint64_t startTime, uint64_t endTime,
                               int maxNum, int option, std::string &msgId) = 0;
    virtual int getSaveGroupMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                                int maxNum, int option, std::string &msgId) = 0;
    virtual int getSaveGroupPaintMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                                     int maxNum, int option, std::string &msgId) = 0;

    // The request's targetType selects what roomId and the other fields address: 1, its default,
    // for a user's messages, 2 for a group's.
    virtual int deleteSaveChatMsg(const MsgDeleteRequest &request) = 0;
    virtual int deleteSaveMsg(const MsgDeleteRequest &request) = 0;

    virtual int pushPublishVideoData(unsigned char *data, int len, int width, int height,
                                     const std::string &roomId, int index, int format) = 0;
};

// Needs no engine object and no callback: the cameras come back directly, by value, so each caller
// holds a list of its own.
class RTC_API RtcDeviceInfo
{
public:
    static std::vector<CameraInfo> getCameraList();
};

} // namespace rtc

#endif
