// The service side of the loopback engine: logins of other clients,
// scripted participants, the message store and its histories.

#include "loopbackengine.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace rtc {
namespace loopback {

namespace {

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t asTime(uint64_t value)
{
    const auto max = uint64_t(std::numeric_limits<std::int64_t>::max());
    return std::int64_t(std::min(value, max));
}

bool isGroupKind(MsgKind kind)
{
    return kind == MsgKind::GroupChat || kind == MsgKind::GroupRpc || kind == MsgKind::GroupPaint;
}

void deliverMessage(RtcMediaCallback &cb, MsgKind kind, const MsgInfo &msg)
{
    switch (kind) {
    case MsgKind::UserChat:
        cb.onChatMsg(msg);
        break;
    case MsgKind::GroupChat:
        cb.onGroupChatMsg(msg.receiver, msg);
        break;
    case MsgKind::UserRpc:
        cb.onUserMsg(msg);
        break;
    case MsgKind::GroupRpc:
        cb.onGroupMsg(msg.receiver, msg);
        break;
    case MsgKind::GroupPaint:
        cb.onGroupPaintMsg(msg.receiver, msg);
        break;
    }
}

void acknowledge(RtcMediaCallback &cb, MsgKind kind, bool result, const std::string &error, int type,
                 const std::string &target, const std::string &msgId)
{
    switch (kind) {
    case MsgKind::UserChat:
        cb.onChatMsgAck(result, error, ChatType(type), target, msgId);
        break;
    case MsgKind::GroupChat:
        cb.onGroupChatMsgAck(result, error, ChatType(type), target, msgId);
        break;
    case MsgKind::UserRpc:
        cb.onUserMsgAck(result, error, type, target, msgId);
        break;
    case MsgKind::GroupRpc:
        cb.onGroupMsgAck(result, error, type, target, msgId);
        break;
    case MsgKind::GroupPaint:
        cb.onGroupPaintMsgAck(result, error, type, target, msgId);
        break;
    }
}

void answerHistory(RtcMediaCallback &cb, MsgKind kind, const SaveMsgRespond &respond)
{
    switch (kind) {
    case MsgKind::UserChat:
        cb.onUserChatSaveCallback(respond);
        break;
    case MsgKind::GroupChat:
        cb.onGroupChatSaveCallback(respond);
        break;
    case MsgKind::UserRpc:
        cb.onUserMsgSaveCallback(respond);
        break;
    case MsgKind::GroupRpc:
        cb.onGroupMsgSaveCallback(respond);
        break;
    case MsgKind::GroupPaint:
        cb.onGroupPaintMsgSaveCallback(respond);
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Logins

LoginUserInfo *LoopbackEngine::findLogin(const std::string &loginId)
{
    if (m_local && m_local->loginId == loginId)
        return &*m_local;
    for (LoginUserInfo &login : m_logins) {
        if (login.loginId == loginId)
            return &login;
    }
    return nullptr;
}

LoginUserInfo &LoopbackEngine::participantLogin(const std::string &userId)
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

std::optional<LoginUserInfo> LoopbackEngine::localLogin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local;
}

std::string LoopbackEngine::addLogin(const LoginUserInfo &info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoginUserInfo login = info;
    login.loginId = nextLoginId();
    m_logins.push_back(login);
    if (m_local && m_local->userId == login.userId)
        deliverSignalling([login](RtcMediaCallback &cb) { cb.onLoginNotify(login); });
    return login.loginId;
}

bool LoopbackEngine::removeLogin(const std::string &loginId, int reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoginUserInfo ended;
    if (m_local && m_local->loginId == loginId) {
        ended = *m_local;
        removeLocalFromRooms();
        m_local.reset();
    } else {
        const auto it = std::find_if(m_logins.begin(), m_logins.end(),
                                     [&loginId](const LoginUserInfo &login) { return login.loginId == loginId; });
        if (it == m_logins.end())
            return false;
        ended = *it;
        m_logins.erase(it);
        if (!m_local || m_local->userId != ended.userId)
            return true;
    }
    ended.logoutReason = reason;
    deliverSignalling([ended](RtcMediaCallback &cb) { cb.onLogoutNotify(ended); });
    return true;
}

// ---------------------------------------------------------------------------
// Scripted participants

GroupUserInfo *LoopbackEngine::findParticipant(Room &room, const std::string &userId)
{
    for (GroupUserInfo &member : room.members) {
        if (member.userId == userId && !isLocal(member))
            return &member;
    }
    return nullptr;
}

std::string LoopbackEngine::joinParticipant(const std::string &roomId, const std::string &userId,
                                            const std::string &extInfo, const std::string &userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoginUserInfo &login = participantLogin(userId);
    if (!userName.empty())
        login.userName = userName;
    Room &room = m_rooms[roomId];
    GroupUserInfo joiner;
    joiner.userId = userId;
    joiner.loginId = login.loginId;
    joiner.extInfo = extInfo;
    if (GroupUserInfo *existing = findParticipant(room, userId))
        *existing = joiner;
    else
        room.members.push_back(joiner);
    const unsigned int count = unsigned(room.members.size());
    deliverSignalling([roomId, joiner, count](RtcMediaCallback &cb) {
        cb.onUserIn(roomId, joiner);
        cb.onGroupUserNumChanged(roomId, count);
    });
    if (m_mode == Mode::Service && m_media.autoStreams && !room.isGroup && localInRoom(roomId)) {
        const RtcMediaCallback::MEDIAERRORCODE playError = m_media.playError;
        deliverMedia([roomId, userId, playError](RtcMediaCallback &cb) {
            const bool played = playError == RtcMediaCallback::MEDIA_ERROR_NONE;
            cb.onStreamCreate(roomId, userId, 0, MEDIA_TYPE_AUDIO_VIDEO);
            cb.onPlayResult(played, played ? std::string() : "play failed", roomId, userId, 0,
                            MEDIA_TYPE_AUDIO_VIDEO, playError);
        });
    }
    return login.loginId;
}

bool LoopbackEngine::leaveParticipant(const std::string &roomId, const std::string &userId, EOffReason reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_rooms.find(roomId);
    if (found == m_rooms.end())
        return false;
    Room &room = found->second;
    GroupUserInfo *member = findParticipant(room, userId);
    if (!member)
        return false;
    GroupUserInfo departed = *member;
    if (reason == OFF_REASON_TIMEOUT)
        departed.field7 = "timeout";
    else if (reason == OFF_REASON_NETWORK)
        departed.field7 = "network";
    room.members.erase(room.members.begin() + (member - room.members.data()));
    const unsigned int count = unsigned(room.members.size());
    const bool streams = m_mode == Mode::Service && m_media.autoStreams && !room.isGroup && localInRoom(roomId);
    if (room.members.empty())
        m_rooms.erase(found);
    deliverSignalling([roomId, departed, reason, count](RtcMediaCallback &cb) {
        cb.onUserOut(roomId, departed, reason);
        cb.onGroupUserNumChanged(roomId, count);
    });
    if (streams) {
        deliverMedia([roomId, userId](RtcMediaCallback &cb) {
            cb.onStreamDestory(roomId, userId, 0, MEDIA_TYPE_AUDIO_VIDEO);
        });
    }
    return true;
}

bool LoopbackEngine::updateParticipant(const std::string &roomId, const std::string &userId,
                                       const std::string &extInfo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_rooms.find(roomId);
    GroupUserInfo *member = found == m_rooms.end() ? nullptr : findParticipant(found->second, userId);
    if (!member)
        return false;
    member->extInfo = extInfo;
    const GroupUserInfo updated = *member;
    deliverSignalling([roomId, updated](RtcMediaCallback &cb) { cb.onUserUpdate(roomId, updated); });
    return true;
}

bool LoopbackEngine::renameParticipant(const std::string &userId, const std::string &userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::find_if(m_logins.begin(), m_logins.end(),
                                 [&userId](const LoginUserInfo &login) { return login.userId == userId; });
    if (it == m_logins.end())
        return false;
    it->userName = userName;
    UserNameSetNotify notification;
    notification.field2 = userId;
    notification.loginId = it->loginId;
    notification.userName = userName;
    deliverSignalling([notification](RtcMediaCallback &cb) { cb.OnUserNameSetNotify(notification); });
    return true;
}

std::vector<GroupUserInfo> LoopbackEngine::members(const std::string &roomId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_rooms.find(roomId);
    return found == m_rooms.end() ? std::vector<GroupUserInfo>() : found->second.members;
}

void LoopbackEngine::setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groupLists[userId] = groups;
}

// ---------------------------------------------------------------------------
// Messages

int LoopbackEngine::send(const std::string &operation, MsgKind kind, const std::string &target, int type,
                         const std::string &content, bool binary, std::string &msgId, bool self)
{
    overrideMsgId(msgId);
    const int code = admit(operation);
    if (!answers(code))
        return code;
    msgId = nextMsgId();
    std::string failure = failureOf(operation);
    if (failure.empty() && !m_local)
        failure = "not logged in";
    const std::string id = msgId;
    if (!failure.empty()) {
        deliverSignalling([kind, failure, type, target, id](RtcMediaCallback &cb) {
            acknowledge(cb, kind, false, failure, type, target, id);
        });
        return 0;
    }

    Message message;
    message.kind = kind;
    message.msg.sender = m_local->userId;
    message.msg.senderName = m_local->userName;
    message.msg.receiver = target;
    message.msg.msgId = id;
    message.msg.content = content;
    message.msg.type = type;
    message.msg.binary = binary;
    message.msg.createTime = nowMs();
    m_store.push_back(message);

    deliverSignalling([message, self](RtcMediaCallback &cb) {
        acknowledge(cb, message.kind, true, std::string(), message.msg.type, message.msg.receiver,
                    message.msg.msgId);
        if (self)
            deliverMessage(cb, message.kind, message.msg);
    });
    // The other participants are scripted: the observer stands for them. It
    // runs as a job of its own so that it runs without a registered callback.
    if (m_observer) {
        MessageObserver observer = m_observer;
        runOn(0, [observer, message] { observer(message); });
    }
    return 0;
}

std::string LoopbackEngine::participantSend(MsgKind kind, const std::string &target, const std::string &fromUserId,
                                            int type, const std::string &content, bool binary)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Message message;
    message.kind = kind;
    message.msg.sender = fromUserId;
    message.msg.senderName = participantLogin(fromUserId).userName;
    message.msg.receiver = target;
    message.msg.msgId = nextMsgId();
    message.msg.content = content;
    message.msg.type = type;
    message.msg.binary = binary;
    message.msg.createTime = nowMs();
    m_store.push_back(message);
    if (isGroupKind(kind) || (m_local && m_local->userId == target))
        deliverSignalling([message](RtcMediaCallback &cb) { deliverMessage(cb, message.kind, message.msg); });
    return message.msg.msgId;
}

void LoopbackEngine::setMessageObserver(MessageObserver observer)
{
    MessageObserver previous;
    std::lock_guard<std::mutex> lock(m_mutex);
    previous = std::exchange(m_observer, std::move(observer));
}

std::vector<Message> LoopbackEngine::storedMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store;
}

void LoopbackEngine::storeMessage(const Message &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_store.push_back(message);
    if (m_store.back().msg.msgId.empty())
        m_store.back().msg.msgId = nextMsgId();
}

// ---------------------------------------------------------------------------
// Histories and deletions

int LoopbackEngine::queryHistory(const std::string &operation, MsgKind kind, const std::string &target, int type,
                                 uint64_t startTime, uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    overrideMsgId(msgId);
    const int code = admit(operation);
    if (!answers(code))
        return code;
    SaveMsgRespond respond;
    respond.error = failureOf(operation);
    if (respond.error.empty()) {
        respond = history(kind, target, type, startTime, endTime, maxNum, option, msgId);
    } else {
        respond.code = -1;
        respond.msgId = msgId;
        respond.count = 0;
        (isGroupKind(kind) ? respond.roomId : respond.userId) = target;
    }
    deliverSignalling([kind, respond](RtcMediaCallback &cb) { answerHistory(cb, kind, respond); });
    return 0;
}

SaveMsgRespond LoopbackEngine::history(MsgKind kind, const std::string &target, int type, uint64_t startTime,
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

    std::vector<const MsgInfo *> matching;
    for (std::size_t i = begin; i < end; ++i) {
        const Message &stored = m_store[i];
        const MsgInfo &msg = stored.msg;
        if (stored.kind != kind || (type >= 0 && msg.type != type))
            continue;
        if (msg.createTime < from || (to != 0 && msg.createTime > to))
            continue;
        const bool inConversation = group ? msg.receiver == target
                                          : (msg.sender == me && msg.receiver == target)
                                              || (msg.sender == target && msg.receiver == me);
        if (inConversation)
            matching.push_back(&msg);
    }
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
    if (!matching.empty())
        msgId = newer ? matching.back()->msgId : matching.front()->msgId;
    respond.msgId = msgId;
    (group ? respond.roomId : respond.userId) = target;
    return respond;
}

MsgDeleteRespond LoopbackEngine::erase(bool chat, const MsgDeleteRequest &request)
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
    const bool timed = request.startTime != 0 || request.endTime != 0;

    const auto doomed = [&](const Message &stored) {
        const MsgInfo &msg = stored.msg;
        if (stored.kind != kind || msg.type != request.type)
            return false;
        if (timed && (msg.createTime < request.startTime || (request.endTime != 0 && msg.createTime > request.endTime)))
            return false;
        if (group)
            return msg.receiver == request.roomId;
        if (msg.sender != me && msg.receiver != me)
            return false;
        const std::string &peer = msg.sender == me ? msg.receiver : msg.sender;
        return request.field1.empty() || peer == request.field1;
    };
    const auto kept = std::remove_if(m_store.begin(), m_store.end(), doomed);
    const auto deleted = std::distance(kept, m_store.end());
    m_store.erase(kept, m_store.end());

    respond.field2 = group ? request.roomId : (request.field1.empty() ? me : request.field1);
    respond.field3 = std::to_string(deleted);
    return respond;
}

} // namespace loopback
} // namespace rtc
