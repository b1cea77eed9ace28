/*
 * Simulates the state of a classroom service in memory: logins, rooms with their members, and
 * stored messages. One login, m_local, belongs to the client under test, and the others in
 * m_logins are scripted participants. Rooms refer to logins by login id, which is how isLocal()
 * tells the client's own membership from the rest. Methods that change something return the data
 * that a notification about it needs, and sending it is left to the caller. Nothing here locks, so
 * calls from several threads must be serialised outside. joinLocal() and storeSent() need a local
 * login, as they read m_local without a check.
 */
#include "classroommodel.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace rtc {
namespace loopback {

namespace {

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Caps the value before the cast to a signed type. A caller's "no limit" of UINT64_MAX would
// otherwise turn into -1 and, as an end time, exclude every message with a positive time.
std::int64_t asTime(uint64_t value)
{
    const auto max = uint64_t(std::numeric_limits<std::int64_t>::max());
    return std::int64_t(std::min(value, max));
}

// Has to be called after the new name is stored, since it copies the name from the login.
UserNameSetNotify renamed(const LoginUserInfo &login)
{
    UserNameSetNotify notification;
    notification.field2 = login.userId;
    notification.loginId = login.loginId;
    notification.userName = login.userName;
    return notification;
}

} // namespace

bool isGroupKind(MsgKind kind)
{
    return kind == MsgKind::GroupChat || kind == MsgKind::GroupRpc || kind == MsgKind::GroupPaint;
}

// Local and scripted logins draw on the same counter, so an id names one login across both until
// reset().
std::string ClassroomModel::nextLoginId()
{
    return "login-" + std::to_string(++m_loginCounter);
}

std::string ClassroomModel::nextMsgId()
{
    return "msg-" + std::to_string(++m_msgCounter);
}

// Assigns a fresh model, so the id counters start over as well, and ids from before the reset can
// be handed out again.
void ClassroomModel::reset()
{
    *this = ClassroomModel();
}

// ---------------------------------------------------------------------------
// Logins

LoginUserInfo ClassroomModel::logIn(const LoginUserInfo &info)
{
    // Must come before m_local is replaced. Room members are recognised by login id, so under the
    // new id the old entries would count as a remote participant and stay in their rooms.
    removeLocalFromRooms();
    LoginUserInfo accepted = info;
    accepted.loginId = nextLoginId();
    m_local = accepted;
    return accepted;
}

bool ClassroomModel::logOut()
{
    if (!m_local)
        return false;
    // Needs m_local still set, because without it isLocal() matches nobody.
    removeLocalFromRooms();
    m_local.reset();
    return true;
}

// The client's own login comes first, followed by other logins of the same user, such as a second
// device.
std::list<LoginUserInfo> ClassroomModel::loginsOf(const std::string &userId) const
{
    std::list<LoginUserInfo> list;
    if (m_local && m_local->userId == userId)
        list.push_back(*m_local);
    for (const LoginUserInfo &login : m_logins) {
        if (login.userId == userId)
            list.push_back(login);
    }
    return list;
}

// Returns a pointer into the model itself, so that renameLogin() can change the login in place. It
// must not be kept across calls that add or remove logins.
LoginUserInfo *ClassroomModel::findLogin(const std::string &loginId)
{
    if (m_local && m_local->loginId == loginId)
        return &*m_local;
    for (LoginUserInfo &login : m_logins) {
        if (login.loginId == loginId)
            return &login;
    }
    return nullptr;
}

std::optional<UserNameSetNotify> ClassroomModel::renameLogin(const std::string &loginId, const std::string &userName)
{
    LoginUserInfo *login = findLogin(loginId);
    if (!login)
        return std::nullopt;
    login->userName = userName;
    return renamed(*login);
}

// Finds the scripted login of a user or creates one, so that a test can let a participant join or
// send without logging it in first. With several logins of one user the first is taken. A new
// login for "u7" gets the device id "loopback-u7" and a user name that is still empty.
LoginUserInfo &ClassroomModel::participantLogin(const std::string &userId)
{
    for (LoginUserInfo &login : m_logins) {
        if (login.userId == userId)
            return login;
    }
    LoginUserInfo login;
    login.userId = userId;
    login.loginId = nextLoginId();
    login.deviceId = "loopback-" + userId;
    login.deviceType = "DeviceLoopback";
    m_logins.push_back(login);
    return m_logins.back();
}

LoginUserInfo ClassroomModel::addLogin(const LoginUserInfo &info)
{
    LoginUserInfo login = info;
    // Replaces whatever login id the caller filled in, which keeps ids unique. The returned copy
    // is how the caller learns the new one.
    login.loginId = nextLoginId();
    m_logins.push_back(login);
    return login;
}

// Has two results: *found says whether the login existed, and the return value is set only if the
// end concerns the local user. With "u1" logged in locally, removing another login of "u1" returns
// that login, while removing one of "u2" sets *found but returns nothing.
std::optional<LoginUserInfo> ClassroomModel::removeLogin(const std::string &loginId, int reason, bool *found)
{
    *found = true;
    LoginUserInfo ended;
    if (m_local && m_local->loginId == loginId) {
        // Copied first, because the reset below destroys the original.
        ended = *m_local;
        removeLocalFromRooms();
        m_local.reset();
    } else {
        const auto it = std::find_if(m_logins.begin(), m_logins.end(),
                                     [&loginId](const LoginUserInfo &login) { return login.loginId == loginId; });
        if (it == m_logins.end()) {
            *found = false;
            return std::nullopt;
        }
        ended = *it;
        m_logins.erase(it);
        // By now m_local can only be a different login, so the user id decides whether the client
        // has to hear of it.
        if (!m_local || m_local->userId != ended.userId)
            return std::nullopt;
    }
    ended.logoutReason = reason;
    return ended;
}

// Searches only the scripted logins, so a participant with the local user's id can be renamed
// without touching m_local.
std::optional<UserNameSetNotify> ClassroomModel::renameParticipant(const std::string &userId,
                                                                   const std::string &userName)
{
    const auto it = std::find_if(m_logins.begin(), m_logins.end(),
                                 [&userId](const LoginUserInfo &login) { return login.userId == userId; });
    if (it == m_logins.end())
        return std::nullopt;
    it->userName = userName;
    return renamed(*it);
}

// ---------------------------------------------------------------------------
// Rooms

bool ClassroomModel::isLocal(const GroupUserInfo &member) const
{
    return m_local && member.loginId == m_local->loginId;
}

bool ClassroomModel::localInRoom(const std::string &roomId) const
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return false;
    return std::any_of(room->second.members.begin(), room->second.members.end(),
                       [this](const GroupUserInfo &member) { return isLocal(member); });
}

// Because of the test by login id, the list can contain the local user's own id when that user is
// in the room from a second login.
std::vector<std::string> ClassroomModel::remoteUsers(const std::string &roomId) const
{
    std::vector<std::string> users;
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return users;
    for (const GroupUserInfo &member : room->second.members) {
        if (!isLocal(member))
            users.push_back(member.userId);
    }
    return users;
}

// The current room is the one last joined that is not a group. The membership test keeps a room
// the client is no longer in from being used, and the fallback takes its place.
std::string ClassroomModel::mediaRoom(const std::string &fallback) const
{
    return !m_currentRoom.empty() && localInRoom(m_currentRoom) ? m_currentRoom : fallback;
}

void ClassroomModel::removeLocalFromRooms()
{
    if (!m_local)
        return;
    // Advances only through the result of erase() or std::next(), as erasing invalidates the
    // iterator in use. A room that loses its last member is dropped with its group flag, so a
    // later join starts it afresh.
    for (auto it = m_rooms.begin(); it != m_rooms.end();) {
        auto &members = it->second.members;
        for (auto member = members.begin(); member != members.end();)
            member = isLocal(*member) ? members.erase(member) : member + 1;
        it = members.empty() ? m_rooms.erase(it) : std::next(it);
    }
    m_currentRoom.clear();
}

// Creates the room if it does not exist, and fills `list` with the members after the join, the
// client included. In a room with two participants, a first join gives a total of 3.
ClassroomModel::MemberChange ClassroomModel::joinLocal(const JoinRoomInfo &info, GroupUserListRespond &list)
{
    Room &room = m_rooms[info.roomId];
    // The latest local join decides the kind of room, even if a participant created it earlier.
    room.isGroup = info.isGroup;
    MemberChange change;
    change.member.userId = m_local->userId;
    change.member.loginId = m_local->loginId;
    change.member.extInfo = info.userInfo;
    bool replaced = false;
    for (GroupUserInfo &member : room.members) {
        // Joining again overwrites the existing entry, so the client is never listed twice and
        // only its extInfo can change.
        if (isLocal(member)) {
            member = change.member;
            replaced = true;
        }
    }
    if (!replaced)
        room.members.push_back(change.member);
    // Joining a group leaves the current room as it was, so media stays with the classroom.
    if (!room.isGroup)
        m_currentRoom = info.roomId;

    list.roomId = info.roomId;
    list.users.assign(room.members.begin(), room.members.end());
    list.total = int(list.users.size());
    change.count = unsigned(room.members.size());
    change.isGroup = room.isGroup;
    change.localInRoom = true;
    return change;
}

bool ClassroomModel::leaveLocal(const std::string &roomId)
{
    // Also guarantees that the room exists, so that operator[] below does not create an empty one.
    if (!localInRoom(roomId))
        return false;
    auto &members = m_rooms[roomId].members;
    for (auto member = members.begin(); member != members.end();)
        member = isLocal(*member) ? members.erase(member) : member + 1;
    if (members.empty())
        m_rooms.erase(roomId);
    if (m_currentRoom == roomId)
        m_currentRoom.clear();
    return true;
}

// Gives the updated member for the notification, or nothing if the client is not in the room. As
// in leaveLocal(), the test comes before operator[] so that no room is created by the lookup.
std::optional<GroupUserInfo> ClassroomModel::setLocalExtInfo(const std::string &roomId, const std::string &extInfo)
{
    if (!localInRoom(roomId))
        return std::nullopt;
    GroupUserInfo updated;
    for (GroupUserInfo &member : m_rooms[roomId].members) {
        if (isLocal(member)) {
            member.extInfo = extInfo;
            updated = member;
        }
    }
    return updated;
}

// Puts the groups scripted with setGroupList() first and then adds the group rooms in which the
// user is a member under any login. The room id also serves as the second field, since rooms here
// have no separate name.
std::vector<GroupInfo> ClassroomModel::groupsOf(const std::string &userId) const
{
    std::vector<GroupInfo> groups;
    const auto listed = m_groupLists.find(userId);
    if (listed != m_groupLists.end())
        groups = listed->second;
    for (const auto &[roomId, room] : m_rooms) {
        if (!room.isGroup)
            continue;
        const bool member = std::any_of(room.members.begin(), room.members.end(),
                                        [&userId](const GroupUserInfo &m) { return m.userId == userId; });
        if (member)
            groups.push_back(GroupInfo{roomId, roomId, std::string(), int(room.members.size()), 1});
    }
    return groups;
}

void ClassroomModel::setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups)
{
    m_groupLists[userId] = groups;
}

std::vector<GroupUserInfo> ClassroomModel::members(const std::string &roomId) const
{
    const auto found = m_rooms.find(roomId);
    return found == m_rooms.end() ? std::vector<GroupUserInfo>() : found->second.members;
}

// ---------------------------------------------------------------------------
// Scripted participants

GroupUserInfo *ClassroomModel::findParticipant(Room &room, const std::string &userId)
{
    for (GroupUserInfo &member : room.members) {
        if (member.userId == userId && !isLocal(member))
            return &member;
    }
    return nullptr;
}

ClassroomModel::MemberChange ClassroomModel::joinParticipant(const std::string &roomId, const std::string &userId,
                                                             const std::string &extInfo, const std::string &userName)
{
    LoginUserInfo &login = participantLogin(userId);
    // An empty name keeps the one from an earlier join.
    if (!userName.empty())
        login.userName = userName;
    // A room created here keeps the default group flag until the client joins it.
    Room &room = m_rooms[roomId];
    MemberChange change;
    change.member.userId = userId;
    change.member.loginId = login.loginId;
    change.member.extInfo = extInfo;
    // A second join of the same user replaces the entry, so the count stays the same.
    if (GroupUserInfo *existing = findParticipant(room, userId))
        *existing = change.member;
    else
        room.members.push_back(change.member);
    change.count = unsigned(room.members.size());
    change.isGroup = room.isGroup;
    // Tells the caller whether the client is in the room to see this change.
    change.localInRoom = localInRoom(roomId);
    return change;
}

std::optional<ClassroomModel::MemberChange>
ClassroomModel::leaveParticipant(const std::string &roomId, const std::string &userId, EOffReason reason)
{
    const auto found = m_rooms.find(roomId);
    if (found == m_rooms.end())
        return std::nullopt;
    Room &room = found->second;
    GroupUserInfo *member = findParticipant(room, userId);
    if (!member)
        return std::nullopt;
    MemberChange change;
    // Copied before the erase, which leaves `member` dangling.
    change.member = *member;
    // For other reasons field7 stays as it was in the member's entry.
    if (reason == OFF_REASON_TIMEOUT)
        change.member.field7 = "timeout";
    else if (reason == OFF_REASON_NETWORK)
        change.member.field7 = "network";
    // Turns the pointer into an iterator by its index: for the third member the difference is 2,
    // so begin() + 2 is erased.
    room.members.erase(room.members.begin() + (member - room.members.data()));
    change.count = unsigned(room.members.size());
    change.isGroup = room.isGroup;
    change.localInRoom = localInRoom(roomId);
    // Comes last because `room` refers to the map entry that is erased here. The count is then 0.
    if (room.members.empty())
        m_rooms.erase(found);
    return change;
}

std::optional<GroupUserInfo> ClassroomModel::updateParticipant(const std::string &roomId, const std::string &userId,
                                                               const std::string &extInfo)
{
    const auto found = m_rooms.find(roomId);
    // An unknown room is caught here, so that the end iterator is not dereferenced.
    GroupUserInfo *member = found == m_rooms.end() ? nullptr : findParticipant(found->second, userId);
    if (!member)
        return std::nullopt;
    member->extInfo = extInfo;
    return *member;
}

// ---------------------------------------------------------------------------
// Messages

Message ClassroomModel::stored(MsgKind kind, const std::string &sender, const std::string &senderName,
                               const std::string &target, const std::string &msgId, int type,
                               const std::string &content, bool binary)
{
    Message message;
    message.kind = kind;
    message.msg.sender = sender;
    message.msg.senderName = senderName;
    message.msg.receiver = target;
    message.msg.msgId = msgId;
    message.msg.content = content;
    message.msg.type = type;
    message.msg.binary = binary;
    message.msg.createTime = nowMs();
    m_store.push_back(message);
    return message;
}

Message ClassroomModel::storeSent(MsgKind kind, const std::string &target, const std::string &msgId, int type,
                                  const std::string &content, bool binary)
{
    return stored(kind, m_local->userId, m_local->userName, target, msgId, type, content, binary);
}

Message ClassroomModel::storeFromParticipant(MsgKind kind, const std::string &target, const std::string &fromUserId,
                                             int type, const std::string &content, bool binary)
{
    // Taken by value, as this call may first create the login. The sender does not have to be a
    // member of the target room.
    const std::string senderName = participantLogin(fromUserId).userName;
    return stored(kind, fromUserId, senderName, target, nextMsgId(), type, content, binary);
}

// Takes a prepared message as it is, with its own createTime, so a test can place messages in the
// past. Only a missing id is filled in, because history() needs one for its cursor.
void ClassroomModel::store(const Message &message)
{
    m_store.push_back(message);
    if (m_store.back().msg.msgId.empty())
        m_store.back().msg.msgId = nextMsgId();
}

// Pages through one conversation with msgId as the cursor, both read and written. With m1 to m5
// stored, cursor m4, maxNum 2 and option 0, the search covers m1 to m3, returns m2 and m3 and sets
// the cursor to m2; the next call returns m1. Option 1 goes the other way, from the cursor towards
// newer messages.
SaveMsgRespond ClassroomModel::history(MsgKind kind, const std::string &target, int type, uint64_t startTime,
                                       uint64_t endTime, int maxNum, int option, std::string &msgId) const
{
    const bool group = isGroupKind(kind);
    const std::string me = m_local ? m_local->userId : std::string();
    const std::int64_t from = asTime(startTime);
    const std::int64_t to = asTime(endTime);
    const bool newer = option == 1;

    // The cursor limits the search to one side of a stored message.
    std::size_t begin = 0;
    std::size_t end = m_store.size();
    // The cursor message itself is left out in both directions. An empty or unknown id leaves the
    // whole store in range.
    if (!msgId.empty()) {
        for (std::size_t i = 0; i < m_store.size(); ++i) {
            if (m_store[i].msg.msgId != msgId)
                continue;
            if (newer)
                begin = i + 1;
            else
                end = i;
            break;
        }
    }

    // Pointers into m_store are enough, as nothing in this method changes the store.
    std::vector<const MsgInfo *> matching;
    for (std::size_t i = begin; i < end; ++i) {
        const Message &stored = m_store[i];
        const MsgInfo &msg = stored.msg;
        // A negative type matches every type.
        if (stored.kind != kind || (type >= 0 && msg.type != type))
            continue;
        // Both ends are inclusive, and an end time of 0 means no upper limit.
        if (msg.createTime < from || (to != 0 && msg.createTime > to))
            continue;
        // A group conversation is defined by its receiver alone, while one between two users
        // includes both directions.
        const bool inConversation = group ? msg.receiver == target
                                          : (msg.sender == me && msg.receiver == target)
                                              || (msg.sender == target && msg.receiver == me);
        if (inConversation)
            matching.push_back(&msg);
    }
    // Keeps the messages nearest the cursor, so that the next page continues without a gap: the
    // first ones when going forward, the last ones when going back. A maxNum of 0 or less sets no
    // limit.
    if (maxNum > 0 && matching.size() > std::size_t(maxNum)) {
        if (newer)
            matching.resize(std::size_t(maxNum));
        else
            matching.erase(matching.begin(), matching.end() - maxNum);
    }

    SaveMsgRespond respond;
    for (const MsgInfo *msg : matching)
        respond.msgs.push_back(*msg);
    respond.count = int(respond.msgs.size());
    // Without a match the cursor stays put, so a client can ask again from the same place.
    if (!matching.empty())
        msgId = newer ? matching.back()->msgId : matching.front()->msgId;
    respond.msgId = msgId;
    (group ? respond.roomId : respond.userId) = target;
    return respond;
}

// Deletes from one of four kinds, picked by `chat` and the target type, where 1 means a user and 2
// a group. Any other target type gives code -1 and deletes nothing.
MsgDeleteRespond ClassroomModel::erase(bool chat, const MsgDeleteRequest &request)
{
    MsgDeleteRespond respond;
    const bool group = request.targetType == 2;
    if (!group && request.targetType != 1) {
        respond.code = -1;
        respond.field2 = "unknown target type";
        return respond;
    }
    const MsgKind kind = chat ? (group ? MsgKind::GroupChat : MsgKind::UserChat)
                              : (group ? MsgKind::GroupRpc : MsgKind::UserRpc);
    const std::string me = m_local ? m_local->userId : std::string();
    // With both times 0 the request has no time limit. A start of 100 and an end of 0 deletes
    // everything from 100 on.
    const bool timed = request.startTime != 0 || request.endTime != 0;

    const auto doomed = [&](const Message &stored) {
        const MsgInfo &msg = stored.msg;
        // The type has to match exactly; a negative one is no wildcard here, unlike in history().
        if (stored.kind != kind || msg.type != request.type)
            return false;
        if (timed && (msg.createTime < request.startTime || (request.endTime != 0 && msg.createTime > request.endTime)))
            return false;
        if (group)
            return msg.receiver == request.roomId;
        if (msg.sender != me && msg.receiver != me)
            return false;
        // The peer is the other side of the conversation, whichever way the message went. An empty
        // field1 accepts every peer and so covers all the local user's conversations of this kind.
        const std::string &peer = msg.sender == me ? msg.receiver : msg.sender;
        return request.field1.empty() || peer == request.field1;
    };
    // remove_if keeps the remaining messages in order, which the cursor in history() depends on.
    // The count has to be taken before the tail is erased: with five stored and two doomed, it is
    // 2.
    const auto kept = std::remove_if(m_store.begin(), m_store.end(), doomed);
    const auto deleted = std::distance(kept, m_store.end());
    m_store.erase(kept, m_store.end());

    respond.field2 = group ? request.roomId : (request.field1.empty() ? me : request.field1);
    respond.field3 = std::to_string(deleted);
    return respond;
}

} // namespace loopback
} // namespace rtc
