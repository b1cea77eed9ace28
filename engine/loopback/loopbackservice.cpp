// The control functions that script the classroom service: logins of other
// clients, participants, and the message store.

#include "loopbackengine.h"

#include <utility>

namespace rtc {
namespace loopback {

std::optional<LoginUserInfo> LoopbackEngine::localLogin()
{
    // The return value is copied before the lock is released, so the caller's result is unaffected
    // by later logins.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.local();
}

std::string LoopbackEngine::addLogin(const LoginUserInfo &info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const LoginUserInfo login = m_model.addLogin(info);
    const std::optional<LoginUserInfo> &local = m_model.local();
    // A login under another user ID changes the model but notifies nobody. Queuing while m_mutex
    // is held keeps the notifications in the order of the model changes.
    if (local && local->userId == login.userId)
        deliverSignalling([login](RtcMediaCallback &cb) { cb.onLoginNotify(login); });
    return login.loginId;
}

// The model answers two questions: whether the login was found, and whether onLogoutNotify is due.
// The return value reflects only the first.
bool LoopbackEngine::removeLogin(const std::string &loginId, int reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool found = false;
    if (const std::optional<LoginUserInfo> ended = m_model.removeLogin(loginId, reason, &found))
        deliverSignalling([ended = *ended](RtcMediaCallback &cb) { cb.onLogoutNotify(ended); });
    return found;
}

std::string LoopbackEngine::joinParticipant(const std::string &roomId, const std::string &userId,
                                            const std::string &extInfo, const std::string &userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const ClassroomModel::MemberChange joined = m_model.joinParticipant(roomId, userId, extInfo, userName);
    // One job carries both callbacks, so no other job on that thread can come between the arrival
    // and the new count. The captures are copies because the job may run after this call has
    // returned.
    deliverSignalling([roomId, joined](RtcMediaCallback &cb) {
        cb.onUserIn(roomId, joined.member);
        cb.onGroupUserNumChanged(roomId, joined.count);
    });
    // This takes the media source's lock inside m_mutex; the reverse order could deadlock.
    const MediaConfig media = m_media.config();
    if (m_log.mode() == Mode::Service && media.autoStreams && !joined.isGroup && joined.localInRoom) {
        const RtcMediaCallback::MEDIAERRORCODE playError = media.playError;
        // The stream is announced whatever the play result. With MEDIA_ERROR_NONE, onPlayResult
        // gets true and an empty text; with any other code it gets false, "play failed" and that
        // code.
        deliverMedia([roomId, userId, playError](RtcMediaCallback &cb) {
            const bool played = playError == RtcMediaCallback::MEDIA_ERROR_NONE;
            cb.onStreamCreate(roomId, userId, 0, MEDIA_TYPE_AUDIO_VIDEO);
            cb.onPlayResult(played, played ? std::string() : "play failed", roomId, userId, 0,
                            MEDIA_TYPE_AUDIO_VIDEO, playError);
        });
    }
    return joined.member.loginId;
}

bool LoopbackEngine::leaveParticipant(const std::string &roomId, const std::string &userId, EOffReason reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<ClassroomModel::MemberChange> left = m_model.leaveParticipant(roomId, userId, reason);
    // Without a departure there is no member or count to report, so nothing is queued.
    if (!left)
        return false;
    deliverSignalling([roomId, left = *left, reason](RtcMediaCallback &cb) {
        cb.onUserOut(roomId, left.member, reason);
        cb.onGroupUserNumChanged(roomId, left.count);
    });
    // Tests the same conditions as the join, but with the mode and settings as they are now, not
    // as they were when the user joined.
    if (m_log.mode() == Mode::Service && m_media.config().autoStreams && !left->isGroup && left->localInRoom) {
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
    const std::optional<GroupUserInfo> updated = m_model.updateParticipant(roomId, userId, extInfo);
    if (!updated)
        return false;
    deliverSignalling([roomId, updated = *updated](RtcMediaCallback &cb) { cb.onUserUpdate(roomId, updated); });
    return true;
}

bool LoopbackEngine::renameParticipant(const std::string &userId, const std::string &userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A rename names no room, so it queues at most one notification, whichever rooms the user is
    // in.
    const std::optional<UserNameSetNotify> notification = m_model.renameParticipant(userId, userName);
    if (!notification)
        return false;
    deliverSignalling([notification = *notification](RtcMediaCallback &cb) { cb.OnUserNameSetNotify(notification); });
    return true;
}

std::vector<GroupUserInfo> LoopbackEngine::members(const std::string &roomId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.members(roomId);
}

void LoopbackEngine::setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.setGroupList(userId, groups);
}

void LoopbackEngine::setMessageObserver(MessageObserver observer)
{
    // Declared before the lock so that it is destroyed after the unlock. The old observer's
    // captures may run code of their own on destruction, and that code could deadlock if it called
    // the engine with m_mutex still held.
    MessageObserver previous;
    std::lock_guard<std::mutex> lock(m_mutex);
    previous = std::exchange(m_observer, std::move(observer));
}

std::vector<Message> LoopbackEngine::storedMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.storedMessages();
}

void LoopbackEngine::storeMessage(const Message &message)
{
    // Only the model changes here; a test that also expects a callback must use another function.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.store(message);
}

} // namespace loopback
} // namespace rtc
