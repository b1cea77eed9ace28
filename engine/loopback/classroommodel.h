#ifndef RTC_LOOPBACK_CLASSROOMMODEL_H
#define RTC_LOOPBACK_CLASSROOMMODEL_H

#include "loopbackcontrol.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rtc {
namespace loopback {

// The in-memory classroom service: this client's login, the logins of other
// clients, the rooms and their members, and the message store. It only
// keeps state; the engine guards it and turns its changes into callbacks.
class ClassroomModel
{
public:
    // A change of a room's members.
    struct MemberChange {
        GroupUserInfo member;
        unsigned int count = 0; // members after the change
        bool isGroup = false;
        bool localInRoom = false;
    };

    const std::optional<LoginUserInfo> &local() const { return m_local; }
    // The accepted login, which replaces the previous one of this client.
    LoginUserInfo logIn(const LoginUserInfo &info);
    bool logOut();
    std::list<LoginUserInfo> loginsOf(const std::string &userId) const;
    // The notification of a rename of loginId, or nothing for an unknown login.
    std::optional<UserNameSetNotify> renameLogin(const std::string &loginId, const std::string &userName);

    LoginUserInfo addLogin(const LoginUserInfo &info);
    // The ended login when this client's user hears of its end.
    std::optional<LoginUserInfo> removeLogin(const std::string &loginId, int reason, bool *found);
    std::optional<UserNameSetNotify> renameParticipant(const std::string &userId, const std::string &userName);

    // Joins this client's login (which must exist) to the room.
    MemberChange joinLocal(const JoinRoomInfo &info, GroupUserListRespond &list);
    bool leaveLocal(const std::string &roomId);
    std::optional<GroupUserInfo> setLocalExtInfo(const std::string &roomId, const std::string &extInfo);
    bool localInRoom(const std::string &roomId) const;
    std::vector<std::string> remoteUsers(const std::string &roomId) const;
    // The room whose media this client takes part in, else `fallback`.
    std::string mediaRoom(const std::string &fallback) const;
    std::vector<GroupInfo> groupsOf(const std::string &userId) const;
    void setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups);

    MemberChange joinParticipant(const std::string &roomId, const std::string &userId, const std::string &extInfo,
                                 const std::string &userName);
    std::optional<MemberChange> leaveParticipant(const std::string &roomId, const std::string &userId,
                                                 EOffReason reason);
    std::optional<GroupUserInfo> updateParticipant(const std::string &roomId, const std::string &userId,
                                                   const std::string &extInfo);
    std::vector<GroupUserInfo> members(const std::string &roomId) const;

    // A message sent by this client's login (which must exist).
    Message storeSent(MsgKind kind, const std::string &target, const std::string &msgId, int type,
                      const std::string &content, bool binary);
    Message storeFromParticipant(MsgKind kind, const std::string &target, const std::string &fromUserId, int type,
                                 const std::string &content, bool binary);
    void store(const Message &message);
    const std::vector<Message> &storedMessages() const { return m_store; }
    SaveMsgRespond history(MsgKind kind, const std::string &target, int type, uint64_t startTime,
                           uint64_t endTime, int maxNum, int option, std::string &msgId) const;
    MsgDeleteRespond erase(bool chat, const MsgDeleteRequest &request);

    std::string nextMsgId();
    void reset();

private:
    struct Room {
        bool isGroup = false;
        std::vector<GroupUserInfo> members;
    };

    std::string nextLoginId();
    bool isLocal(const GroupUserInfo &member) const;
    GroupUserInfo *findParticipant(Room &room, const std::string &userId);
    LoginUserInfo *findLogin(const std::string &loginId);
    LoginUserInfo &participantLogin(const std::string &userId);
    void removeLocalFromRooms();
    Message stored(MsgKind kind, const std::string &sender, const std::string &senderName,
                   const std::string &target, const std::string &msgId, int type, const std::string &content,
                   bool binary);

    std::optional<LoginUserInfo> m_local;
    std::vector<LoginUserInfo> m_logins;
    std::map<std::string, Room> m_rooms;
    std::string m_currentRoom;
    std::map<std::string, std::vector<GroupInfo>> m_groupLists;
    std::vector<Message> m_store;
    std::uint64_t m_loginCounter = 0;
    std::uint64_t m_msgCounter = 0;
};

bool isGroupKind(MsgKind kind);

} // namespace loopback
} // namespace rtc

#endif
