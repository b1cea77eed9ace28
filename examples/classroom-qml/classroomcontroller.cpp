/*
 * Turns session events into the properties a QML window binds to, and the window's calls into SDK
 * messages. Entering a room sets m_inRoom, and leaving it or the end of the class clears it;
 * sending chat and making requests both depend on that flag. Problems and refused sends appear in
 * the status text, while the end of a class appears in the banner.
 */
#include "classroomcontroller.h"

#include "classroomrpc.h"
#include "classroomsession.h"

#include <loginsession.h>
#include <msgsession.h>
#include <rtc/rtctypes.h>
#include <sdkrpc.h>
#include <usersession.h>

ClassroomController::ClassroomController(ClassroomSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    connect(&session, &ClassroomSession::connectionChanged, this,
            [this](const QString &state) { setStatus(tr("Connection: %1").arg(state)); });
    // Both members are set before either signal goes out, so a handler of the first signal already
    // sees the complete state.
    connect(&session, &ClassroomSession::roomEntered, this, [this](const QString &name) {
        m_roomName = name;
        m_inRoom = true;
        Q_EMIT roomNameChanged();
        Q_EMIT inRoomChanged();
    });
    // Shared by both ways a class can finish. The second connection captures a copy, because this
    // local is gone once the constructor returns. The flag falls before the banner is set, so a
    // handler of bannerChanged finds inRoom false.
    const auto over = [this](const QString &text) {
        m_inRoom = false;
        Q_EMIT inRoomChanged();
        setBanner(text);
    };
    connect(&session, &ClassroomSession::left, this, over);
    connect(&session, &ClassroomSession::ended, this,
            [over](const QString &reason) { over(tr("The class is over: %1").arg(reason)); });
    connect(&session, &ClassroomSession::problem, this,
            [this](const QString &text) { setStatus(tr("Error: %1").arg(text)); });
}

bool ClassroomController::leavingEndsTheClass() const
{
    return m_session.leavingEndsTheClass();
}

void ClassroomController::setStatus(const QString &status)
{
    m_status = status;
    Q_EMIT statusChanged();
}

void ClassroomController::setBanner(const QString &text)
{
    m_banner = text;
    Q_EMIT bannerChanged();
}

bool ClassroomController::sendChat(const QString &text, const QString &thread)
{
    // Text of spaces or line breaks alone becomes empty and isn't sent; other text goes out
    // without its outer whitespace.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_inRoom)
        return false;
    const Sdk::User &self = UserSession::getInstance()->self();
    const QString room = LoginSession::getInstance()->roomId();
    // For room chat the receiver is the room's id, for private chat the partner's user id.
    Sdk::Msg msg(self.userId(), thread.isEmpty() ? room : thread, rtc::CHAT_TYPE_TEXT, trimmed);
    msg.setSenderName(self.userName());
    // With the self flag the message comes back into the chat model.
    MsgSession *msgs = MsgSession::getInstance();
    // Both branches ask for storage, so the history queries can find the message later.
    const int code = thread.isEmpty() ? msgs->sendGroupChatMsg(room, msg, true, rtc::MSG_GROUP_SAVE_ALWAYS)
                                      : msgs->sendChatMsg(msg, true, rtc::MSG_USER_SAVE_ALWAYS);
    if (code != 0)
        setStatus(tr("Error: the message was refused (code %1)").arg(code));
    return code == 0;
}

QString ClassroomController::senderText(const QString &userId, const QString &fallbackName) const
{
    UserSession *users = UserSession::getInstance();
    // Tested first, so the local user is shown as "You" whatever name the message carries.
    if (userId == users->self().userId())
        return users->isMaster() ? tr("You (teacher)") : tr("You (student)");
    const Sdk::User user = users->getUserById(userId);
    // An empty id in the result means that the user isn't known to the session. The name stored
    // with the message then serves, or the id if that is empty too.
    if (user.userId().isEmpty())
        return fallbackName.isEmpty() ? userId : fallbackName;
    // A known user without a name is shown by id, for example "s7 (student)".
    const QString name = user.userName().isEmpty() ? userId : user.userName();
    return users->isMaster(user) ? tr("%1 (teacher)").arg(name) : tr("%1 (student)").arg(name);
}

void ClassroomController::leave()
{
    // inRoom stays true here; it falls when the session reports left or ended.
    m_session.leaveRoom();
}

bool ClassroomController::mayAskOf(const QString &userId) const
{
    UserSession *users = UserSession::getInstance();
    // An empty id, as with no user selected, gives false, as does the teacher's own id.
    return m_inRoom && users->isMaster() && !userId.isEmpty() && userId != users->self().userId();
}

void ClassroomController::ask(const QString &userId, int rpcType)
{
    // QML can call the request methods directly, so the condition is tested here too and not left
    // to the state of a button.
    if (!mayAskOf(userId))
        return;
    Sdk::Rpc rpc(rpcType, UserSession::getInstance()->self().userId(), userId);
    // Sent without storage: a request such as an invitation to speak belongs to the present
    // moment.
    const int code = MsgSession::getInstance()->sendUserRpc(rpc, false, false, rtc::MSG_USER_SAVE_NONE);
    if (code != 0)
        setStatus(tr("Error: the request was refused (code %1)").arg(code));
}

void ClassroomController::inviteToSpeak(const QString &userId)
{
    // Sends the request and changes no local state, so a change in the student's state has to
    // arrive through the session.
    ask(userId, ClassroomRpc::InviteToSpeak);
}

void ClassroomController::endSpeaking(const QString &userId)
{
    ask(userId, ClassroomRpc::EndSpeaking);
}

void ClassroomController::lowerHand(const QString &userId)
{
    ask(userId, ClassroomRpc::LowerHand);
}
