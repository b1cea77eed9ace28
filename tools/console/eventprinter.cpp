/*
 * Turns SDK signals into short timeline entries, each tagged with a session name such as "login"
 * or "msg". The constructor calls the watch methods, which fetch a session singleton and connect
 * lambdas to it; from then on the signals alone drive the output. The lambdas share small
 * formatters for results, media types, histories and people. Names are looked up at the moment of
 * printing, so one id can appear differently before and after the roster knows it. Only a
 * reference to the timeline is held, so the timeline has to outlive this object.
 */
#include "eventprinter.h"

#include "rpcinbox.h"
#include "timeline.h"

#include <lumosdk.h>

#include <QStringList>

namespace {

// The error text is used on failure only; whatever a signal carries beside a success is dropped.
// False with "timeout" becomes "failed: timeout".
QString outcome(bool result, const QString &err)
{
    return result ? QStringLiteral("ok") : QStringLiteral("failed: %1").arg(err);
}

// A type outside the four named ones is printed as its number after "media", so it still leaves a
// readable trace.
QString mediaName(LumoSdk::MediaSession::MediaType type)
{
    switch (type) {
    case LumoSdk::MediaSession::MediaAudio:
        return QStringLiteral("audio");
    case LumoSdk::MediaSession::MediaVideo:
        return QStringLiteral("video");
    case LumoSdk::MediaSession::MediaAudioVideo:
        return QStringLiteral("audio+video");
    case LumoSdk::MediaSession::MediaScreen:
        return QStringLiteral("screen");
    default:
        return QStringLiteral("media %1").arg(int(type));
    }
}

// Collects the display names without a fallback to the ids, then lets nameList() shorten the
// result, so a full classroom does not flood the timeline.
QString names(const QList<Sdk::User> &users)
{
    QStringList list;
    for (const Sdk::User &user : users)
        list.append(user.userName());
    return EventPrinter::nameList(list);
}

// A non-zero code means failure, and the counts are then left out. On success both numbers are
// printed because they can differ: 20 entries received with a count of 135 give "20 entries
// (reported count 135)".
QString historyLine(const QString &what, int code, const QString &error, int listed, int count)
{
    if (code != 0)
        return QStringLiteral("%1: code %2 %3").arg(what).arg(code).arg(error);
    return QStringLiteral("%1: %2 entries (reported count %3)").arg(what).arg(listed).arg(count);
}

} // namespace

EventPrinter::EventPrinter(Timeline &timeline, RpcInbox *inbox, QObject *parent)
    : QObject(parent)
    , m_timeline(timeline)
{
    watchLogin();
    watchUsers();
    watchMessages();
    watchMedia();
    watchBroker();
    // RPCs are taken from the inbox, not from the message session, so this prints what the inbox
    // passes on. The type is filled in first, then name and data together: the call with two
    // strings replaces both in one pass, so a "%3" inside the name is not taken for a placeholder.
    connect(inbox, &RpcInbox::received, this, [this](const Sdk::Rpc &rpc) {
        m_timeline.event(QStringLiteral("rpc"), QStringLiteral("delivered type %1 from %2: %3")
                                                    .arg(rpc.type())
                                                    .arg(nameOf(rpc.sender()), rpc.data()));
    });
}

// Name and id appear together, as in "Ada Lovelace (teacher-1)", because two users may share a
// display name.
QString EventPrinter::describe(const Sdk::User &user)
{
    return QStringLiteral("%1 (%2)").arg(user.userName(), user.userId());
}

// The sender name carried by the message wins; the roster is asked only when that name is empty.
QString EventPrinter::describe(const Sdk::Msg &msg)
{
    const QString who = msg.senderName().isEmpty() ? nameOf(msg.sender()) : msg.senderName();
    return QStringLiteral("%1: \"%2\"").arg(who, msg.content());
}

// Up to five names are joined in full, and an empty list gives an empty string. Six names give the
// first five "and 1 more".
QString EventPrinter::nameList(const QStringList &names)
{
    constexpr int shown = 5;
    if (names.size() <= shown)
        return names.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more").arg(names.mid(0, shown).join(QStringLiteral(", "))).arg(names.size() - shown);
}

// Tries the roster first, then the logged-in user, then falls back to the id itself. A roster
// entry counts only when both its id and its name are filled.
QString EventPrinter::nameOf(const QString &userId)
{
    const Sdk::User user = UserSession::getInstance()->getUserById(userId);
    if (!user.userId().isEmpty() && !user.userName().isEmpty())
        return user.userName();
    // The logged-in user is checked separately, so the own name is found even when the roster has
    // no usable entry for it.
    if (userId == UserSession::getInstance()->self().userId())
        return UserSession::getInstance()->self().userName();
    return userId;
}

// Covers the connection, the login, the room and the classroom device. The session tag is captured
// by value here and in the other watch methods, because the lambdas run long after the local
// variable is gone.
void EventPrinter::watchLogin()
{
    LoginSession *login = LoginSession::getInstance();
    const QString session = QStringLiteral("login");
    connect(login, &LoginSession::connectResult, this, [this, session](bool result, const QString &err) {
        m_timeline.event(session, QStringLiteral("connect %1").arg(outcome(result, err)));
    });
    // The login id is printed on success only and the error on failure only, so a line never mixes
    // the two.
    connect(login, &LoginSession::loginResult, this,
            [this, session](bool result, const QString &err, const QString &loginId) {
                m_timeline.event(session, result ? QStringLiteral("logged in, login id %1").arg(loginId)
                                                 : QStringLiteral("login failed: %1").arg(err));
            });
    connect(login, &LoginSession::logoutResult, this, [this, session](bool result, const QString &err) {
        m_timeline.event(session, QStringLiteral("logout %1").arg(outcome(result, err)));
    });
    connect(login, &LoginSession::loginConflict, this, [this, session](const QString &userId, const QString &) {
        m_timeline.event(session, QStringLiteral("%1 logged in elsewhere; this login was displaced").arg(userId));
    });
    connect(login, &LoginSession::joinRoomResult, this,
            [this, session](const QString &roomId, bool result, const QString &err) {
                m_timeline.event(session, QStringLiteral("join %1 %2").arg(roomId, outcome(result, err)));
            });
    connect(login, &LoginSession::leaveRoomResult, this,
            [this, session](const QString &roomId, bool result, const QString &err) {
                m_timeline.event(session, QStringLiteral("leave %1 %2").arg(roomId, outcome(result, err)));
            });
    connect(login, &LoginSession::findMqttArmRS, this,
            [this, session](int status, const QString &armId, const QString &roomId) {
                // With status -1 the device id and the room are left out. Any other status is
                // printed as a plain number next to them, without being judged here.
                if (status == -1)
                    m_timeline.event(session, QStringLiteral("device search ended: no broker connection"));
                else
                    m_timeline.event(session, QStringLiteral("device %1 answers: room %2, status %3")
                                                  .arg(armId, roomId)
                                                  .arg(status));
            });
    // The result flag is ignored: the reason text alone chooses the wording.
    connect(login, &LoginSession::armLeaveRoomResult, this,
            [this, session](const QString &roomId, bool, const QString &err) {
                // "-1": the SDK ends the device room itself when the broker
                // connection ends.
                m_timeline.event(session, QStringLiteral("device room %1 ended: %2")
                                              .arg(roomId, err == QLatin1String("-1")
                                                               ? QStringLiteral("no broker connection")
                                                               : err));
            });
    connect(login, &LoginSession::armRoomRecovered, this,
            [this, session](const QString &roomId, bool result, const QString &err) {
                // A failure keeps the reason, the only detail the signal gives on why the class
                // did not resume.
                m_timeline.event(session, result ? QStringLiteral("device room %1 recovered, the class goes on").arg(roomId)
                                                 : QStringLiteral("device room %1 not recovered: %2").arg(roomId, err));
            });
    connect(login, &LoginSession::findMqttArmTimeout, this, [this, session](const QString &ip) {
        m_timeline.event(session, QStringLiteral("no device answered on %1").arg(ip));
    });
    connect(login, &LoginSession::networkChanged, this, [this, session](bool connected) {
        m_timeline.event(session, connected ? QStringLiteral("network up") : QStringLiteral("network down"));
    });
}

// Prints arrivals, departures and changes of the roster. userOut and userAbnormal get different
// words, "out" and "lost", so the timeline keeps the two kinds of departure apart.
void EventPrinter::watchUsers()
{
    UserSession *users = UserSession::getInstance();
    const QString session = QStringLiteral("user");
    connect(users, &UserSession::userIn, this, [this, session](const Sdk::User &user) {
        m_timeline.event(session, QStringLiteral("in: %1").arg(describe(user)));
    });
    connect(users, &UserSession::userOut, this, [this, session](const Sdk::User &user) {
        m_timeline.event(session, QStringLiteral("out: %1").arg(describe(user)));
    });
    connect(users, &UserSession::userAbnormal, this, [this, session](const Sdk::User &user) {
        m_timeline.event(session, QStringLiteral("lost: %1").arg(describe(user)));
    });
    connect(users, &UserSession::userUpdate, this, [this, session](const Sdk::User &user) {
        m_timeline.event(session, QStringLiteral("updated: %1").arg(describe(user)));
    });
    // The size is that of the whole list while the names are shortened: 30 users give "list of
    // 30:", five names and "and 25 more".
    connect(users, &UserSession::userList, this, [this, session](const QList<Sdk::User> &list) {
        m_timeline.event(session, QStringLiteral("list of %1: %2").arg(list.size()).arg(names(list)));
    });
    // This count comes from the SDK and is not derived from the list above, so the two entries are
    // independent of each other.
    connect(users, &UserSession::userNumChanged, this, [this, session](uint count) {
        m_timeline.event(session, QStringLiteral("%1 in the room").arg(count));
    });
    connect(users, &UserSession::userError, this, [this, session](const QString &error) {
        m_timeline.event(session, QStringLiteral("user list failed: %1").arg(error));
    });
    // Code and text are printed as received, here and for a failed reconnection; this class takes
    // no action on either.
    connect(users, &UserSession::signalDisconnect, this, [this, session](int code, const QString &error) {
        m_timeline.event(session, QStringLiteral("disconnected: %1 %2").arg(code).arg(error));
    });
    connect(users, &UserSession::reconectFailed, this, [this, session](int code, const QString &error) {
        m_timeline.event(session, QStringLiteral("reconnection failed: %1 %2").arg(code).arg(error));
    });
}

// Chats, acknowledgements, histories, whiteboard data and device commands all share the tag "msg",
// so the wording of each entry has to tell them apart.
void EventPrinter::watchMessages()
{
    MsgSession *msgs = MsgSession::getInstance();
    const QString session = QStringLiteral("msg");
    connect(msgs, &MsgSession::chatMsg, this, [this, session](const Sdk::Msg &msg) {
        m_timeline.event(session, QStringLiteral("private chat from %1").arg(describe(msg)));
    });
    // The room id is dropped here but printed for group chat below, where it tells the groups
    // apart.
    connect(msgs, &MsgSession::roomChatMsg, this, [this, session](const QString &, const Sdk::Msg &msg) {
        m_timeline.event(session, QStringLiteral("room chat from %1").arg(describe(msg)));
    });
    connect(msgs, &MsgSession::groupChatMsg, this, [this, session](const QString &roomId, const Sdk::Msg &msg) {
        m_timeline.event(session, QStringLiteral("chat in group %1 from %2").arg(roomId, describe(msg)));
    });
    // The message id is part of the entry so that an acknowledgement can be matched to the message
    // it belongs to. The receiver is shown by name where nameOf() finds one.
    connect(msgs, &MsgSession::chatMsgAck, this,
            [this, session](bool result, const QString &err, int, const QString &userId, const QString &msgId) {
                m_timeline.event(session, QStringLiteral("private chat %1 to %2 %3")
                                              .arg(msgId, nameOf(userId), outcome(result, err)));
            });
    connect(msgs, &MsgSession::groupMsgAck, this,
            [this, session](bool result, const QString &err, int, const QString &roomId, const QString &msgId) {
                m_timeline.event(session,
                                 QStringLiteral("room chat %1 in %2 %3").arg(msgId, roomId, outcome(result, err)));
            });
    // The four history slots go through historyLine(), so failures and counts read the same. The
    // size passed is that of the list received, next to the count the SDK states.
    connect(msgs, &MsgSession::chatMsgHistory, this, [this, session](const ChatMsgHistory &h) {
        m_timeline.event(session, historyLine(QStringLiteral("private chat history"), h.code, h.error, h.msgs.size(), h.count));
    });
    connect(msgs, &MsgSession::groupChatMsgHistory, this, [this, session](const ChatMsgHistory &h) {
        m_timeline.event(session, historyLine(QStringLiteral("room chat history of %1").arg(h.roomId), h.code, h.error,
                                              h.msgs.size(), h.count));
    });
    // RPC histories keep their entries in rpcs, where the chat histories above use msgs.
    connect(msgs, &MsgSession::userRpcHistory, this, [this, session](const RpcMsgHistory &h) {
        m_timeline.event(session, historyLine(QStringLiteral("private rpc history"), h.code, h.error, h.rpcs.size(), h.count));
    });
    connect(msgs, &MsgSession::groupRpcHistory, this, [this, session](const RpcMsgHistory &h) {
        m_timeline.event(session, historyLine(QStringLiteral("room rpc history of %1").arg(h.roomId), h.code, h.error,
                                              h.rpcs.size(), h.count));
    });
    // deleteMsgHistory is also the name of the operation: pick the signal.
    connect(msgs, qOverload<const MsgDeleteRS &>(&MsgSession::deleteMsgHistory), this,
            [this, session](const MsgDeleteRS &rs) {
        // field3 is printed as the number of deleted messages. A failure shows only through the
        // code, since no error text is read from the result.
        m_timeline.event(session, QStringLiteral("history deletion: code %1, %2 deleted").arg(rs.code).arg(rs.field3));
    });
    // Engine whiteboard messages are emitted on the engine's thread; with
    // this object as context the lambda runs on the main thread instead.
    connect(msgs, &MsgSession::groupPaintRpc, this, [this, session](const Sdk::Rpc &rpc) {
        // Only the size of the binary payload is printed, not its content. The roster lookup in
        // nameOf() also takes place on the main thread this way.
        m_timeline.event(session, QStringLiteral("whiteboard from %1: type %2, %3 bytes")
                                      .arg(nameOf(rpc.sender()))
                                      .arg(rpc.type())
                                      .arg(rpc.binary().size()));
    });
    // Bytes that are not valid UTF-8 become replacement characters, so a command with an odd
    // payload still gets its entry.
    connect(msgs, &MsgSession::mqttCmd, this,
            [this, session](const QString &type, const QString &action, const QByteArray &data) {
                m_timeline.event(session, QStringLiteral("device command %1/%2 %3")
                                              .arg(type, action, QString::fromUtf8(data)));
            });
}

// Follows streams from publishing to their end. Entries about remote streams name the user and the
// index, which together link the lines "appeared", "play" and "ended". The frame signals are left
// out on purpose: they arrive far too often for a timeline, and FrameCounter counts them instead.
void EventPrinter::watchMedia()
{
    using LumoSdk::MediaSession;
    MediaSession *media = MediaSession::getInstance();
    const QString session = QStringLiteral("media");
    connect(media, &MediaSession::publishResult, this,
            [this, session](bool result, const QString &error, const QString &roomId, int index,
                            MediaSession::MediaType type) {
                // The index is filled in first because it is a number; the three strings then
                // follow in one pass.
                m_timeline.event(session, QStringLiteral("publish stream %1 (%2) in %3 %4")
                                              .arg(index)
                                              .arg(mediaName(type), roomId, outcome(result, error)));
            });
    // This only records the signal. Publishing again is not started from here, and the same holds
    // for playing again below.
    connect(media, &MediaSession::rePublish, this,
            [this, session](const QString &roomId, int index, MediaSession::MediaType) {
                m_timeline.event(session, QStringLiteral("publish stream %1 in %2 again").arg(index).arg(roomId));
            });
    connect(media, &MediaSession::streamCreate, this,
            [this, session](const QString &, const QString &userId, int index, MediaSession::MediaType type) {
                m_timeline.event(session, QStringLiteral("stream %1 (%2) of %3 appeared")
                                              .arg(index)
                                              .arg(mediaName(type), nameOf(userId)));
            });
    connect(media, &MediaSession::streamDestroy, this,
            [this, session](const QString &, const QString &userId, int index, MediaSession::MediaType) {
                m_timeline.event(session, QStringLiteral("stream %1 of %2 ended").arg(index).arg(nameOf(userId)));
            });
    connect(media, &MediaSession::startPlayResult, this,
            [this, session](bool result, const QString &error, const QString &, const QString &userId, int index,
                            MediaSession::MediaType) {
                m_timeline.event(session, QStringLiteral("play stream %1 of %2 %3")
                                              .arg(index)
                                              .arg(nameOf(userId), outcome(result, error)));
            });
    connect(media, &MediaSession::reStartPlay, this,
            [this, session](const QString &, const QString &userId, int index, MediaSession::MediaType) {
                m_timeline.event(session, QStringLiteral("play stream %1 of %2 again").arg(index).arg(nameOf(userId)));
            });
}

// Shows the broker connection from two signals: each state change, and the break of a connection
// as an entry of its own.
void EventPrinter::watchBroker()
{
    MqttSession *mqtt = MqttSession::getInstance();
    const QString session = QStringLiteral("mqtt");
    connect(mqtt, &MqttSession::stateChanged, this, [this, session](int state) {
        // States 0 to 2 index this list. value() returns its second argument for an index out of
        // range, so a state of 7 is printed as "broker 7" instead of reading past the end. Being
        // static, the list is built once, on the first state change.
        static const QStringList states = {QStringLiteral("disconnected"), QStringLiteral("connecting"),
                                           QStringLiteral("connected")};
        m_timeline.event(session, QStringLiteral("broker %1").arg(states.value(state, QString::number(state))));
    });
    connect(mqtt, &MqttSession::connectBreak, this, [this, session] {
        m_timeline.event(session, QStringLiteral("the broker connection broke"));
    });
}
