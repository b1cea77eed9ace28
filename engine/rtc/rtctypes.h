#ifndef RTC_RTCTYPES_H
#define RTC_RTCTYPES_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// Plain value records and enumerations exchanged with the media engine.
// Texts are UTF-8 in std::string. Fields named fieldN are carried by the
// engine but have no meaning for the SDK; they keep the field order complete.
// Fields the engine sets only in some records start at zero so that every
// copy is well defined. The enumerations are int-based: applications pass
// their own integers through them, and every int value must stay valid.

/**
 * The media engine's interface. Applications meet only its enumerations,
 * whose values they pass through the SDK as integers: chat types
 * (Sdk::Msg::type()), storage modes (the @c saveType of MsgSession's sends)
 * and media types (LumoSdk::MediaSession::MediaType has the same values).
 */
namespace rtc {

/** Media of a stream; LumoSdk::MediaSession::MediaType carries the same values. */
enum MediaType : int {
    MEDIA_TYPE_NONE = 0,        ///< no media
    MEDIA_TYPE_AUDIO = 1,       ///< audio only
    MEDIA_TYPE_VIDEO = 2,       ///< video only
    MEDIA_TYPE_AUDIO_VIDEO = 3, ///< audio and video
    MEDIA_TYPE_SCREEN = 4       ///< a shared screen
};

/** Kind of a chat message: Sdk::Msg::type() and the @c type of the chat history queries. */
enum ChatType : int {
    CHAT_TYPE_TEXT = 0,  ///< text
    CHAT_TYPE_IMAGE = 1, ///< an image
    CHAT_TYPE_FILE = 2,  ///< a file
    CHAT_TYPE_CUSTOM = 3 ///< application-defined content
};

/**
 * Why a member left a room. UserSession reports 1 and 2 as
 * UserSession::userOut(), every other value as UserSession::userAbnormal().
 */
enum EOffReason : int {
    OFF_REASON_UNKNOWN = 0, ///< not known
    OFF_REASON_LEAVE = 1,   ///< left the room
    OFF_REASON_KICKED = 2,  ///< removed from the room
    OFF_REASON_TIMEOUT = 3, ///< stopped answering
    OFF_REASON_NETWORK = 4  ///< lost the network
};

/** Storage mode of a message to one user: the @c saveType of MsgSession::sendChatMsg() and MsgSession::sendUserRpc(). */
enum MsgUserSaveType : int {
    MSG_USER_SAVE_NONE = 0,    ///< not stored
    MSG_USER_SAVE_OFFLINE = 1, ///< stored for a receiver who is offline
    MSG_USER_SAVE_ALWAYS = 2   ///< always stored, for the history queries
};

/**
 * Storage mode of a message to a room or group: the @c saveType of
 * MsgSession::sendGroupChatMsg(), MsgSession::sendGroupRpc() and
 * MsgSession::sendBoardData().
 */
enum MsgGroupSaveType : int {
    MSG_GROUP_SAVE_NONE = 0,  ///< not stored
    MSG_GROUP_SAVE_ALWAYS = 1 ///< stored, for the history queries
};

struct LoginUserInfo {
    std::string appName;
    std::string orgCode;
    std::string userId;
    std::string loginId;
    std::string userName;
    std::string field6;
    std::string field7;
    std::string field8;
    std::string deviceId;
    std::string deviceType;
    int clientType = 1;
    int64_t field12 = 0;
    bool field13 = false;
    bool field14 = false;
    int logoutReason = 0; // meaningful in logout notifications only
};

struct GroupUserInfo {
    std::string userId;
    std::string field2;
    std::string loginId;
    std::string field4;
    std::string field5;
    std::string extInfo; // the member's user record as JSON text
    std::string field7;
    std::string field8;
    int field9 = 1;
    int64_t field10 = 0;
};

struct MsgInfo {
    std::string sender;
    std::string field2;
    int field3 = 0;
    std::string receiver;
    std::string field5;
    int field6 = 0;
    std::string senderName;
    std::string msgId;
    std::string content; // text, or raw bytes when binary is set
    int type = 0;
    int field11 = 0;
    bool binary = false;
    int64_t createTime = 0;
    int64_t removeTime = 0;
    int field15 = 0;
};

struct SaveMsgRespond {
    int code = 0;
    std::string error;
    std::string msgId;
    std::string roomId;
    std::string userId;
    int count = 100;
    std::list<MsgInfo> msgs;
};

struct MsgDeleteRespond {
    int code = 0;
    std::string field2;
    std::string field3;
};

struct MsgDeleteRequest {
    std::string field1;
    std::string roomId;
    std::string field3;
    int targetType = 1; // 1: messages of a user, 2: messages of a group
    int type = 0;
    int deleteWay = 0;
    int deleteType = 0;
    int64_t startTime = 0;
    int64_t endTime = 0;
    int field10 = 0;
};

struct UserNameSetNotify {
    std::string field1;
    std::string field2;
    std::string loginId;
    std::string userName;
    int64_t field5 = 0;
};

struct UserNameSetRespond {
    int code = 0;
    std::string error;
    std::string userName;
};

struct UserExtInfoSetRespond {
    int code = 0;
    std::string error;
    std::string extInfo;
};

struct UserExtInfoSetNotify {
    std::string userId;
    std::string loginId;
    std::string extInfo;
};

struct GroupUserExtInfoSetRespond {
    int code = 0;
    std::string error;
    std::string roomId;
    std::string extInfo;
};

struct GroupUserExtInfoSetNotify {
    std::string field1;
    std::string field2;
    std::string field3;
    std::string field4;
    std::string field5;
    int64_t field6 = 0;
};

struct GroupExtInfoSetRespond {
    int code = 0;
    std::string error;
    std::string roomId;
    std::string extInfo;
};

struct GroupExtInfoSetNotify {
    std::string roomId;
    std::string extInfo;
};

struct GroupUserRoleSetRespond {
    int code = 0;
    std::string error;
    std::string roomId;
    std::string userId;
    int role = 0;
};

struct GroupUserRoleSetNotify {
    std::string roomId;
    std::string userId;
    int role = 0;
};

struct JoinRoomInfo {
    std::string roomId;
    std::string userInfo; // the joining user's record as JSON text
    std::string loginId;
    int role = 1;
    bool isGroup = false;
    std::string field6;
    bool field7 = false;
    bool field8 = false;
    std::string field9;
    std::string userName;
    std::string extra;
};

struct GroupListRequest {
    std::string field1;
    std::string field2;
    std::string userId;
    std::string field4;
    int64_t field5 = 0;
    int64_t field6 = 0;
    int64_t field7 = 0;
    bool field8 = false;
    std::string deviceId;
    int field10 = 0;
};

struct GroupInfo {
    std::string groupId;
    std::string groupName;
    std::string extInfo;
    int memberCount = 0;
    int type = 0;
};

struct GroupListRespond {
    int code = 0;
    std::string error;
    std::string userId;
    std::list<GroupInfo> groups;
};

struct GroupUserListRespond {
    int code = 0;
    std::string error;
    std::string roomId;
    int total = 0;
    std::list<GroupUserInfo> users;
};

struct CameraInfo {
    std::string deviceId;
    std::string name;
};

} // namespace rtc

#endif
