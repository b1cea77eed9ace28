/*
 * Turns the media engine's reports into MsgSession signals, converting records on the way and
 * passing acknowledgement fields through unchanged. Several of these signals are also emitted by
 * the broker path, so a listener handles both transports alike. Nothing is stored between calls,
 * and engine histories are emitted without consulting historyAnswers, which only broker answers
 * have to settle.
 */
#include "msgsession.h"
#include "msgsession_p.h"

#include "lumolog.h"
#include "recordconvert.h"

// The engine path: what the media engine reports to MsgSession, through the
// callback bridge.

namespace LumoSdk {

void MsgSessionPrivate::onDealChatMsg(const rtc::MsgInfo &msg)
{
    Q_EMIT q_ptr->chatMsg(msgFromEngine(msg));
}

void MsgSessionPrivate::onDealGroupChatMsg(const QString &roomId, const rtc::MsgInfo &msg)
{
    const Sdk::Msg m = msgFromEngine(msg);
    // Compared with the room at delivery time, so exactly one signal fires: while in "r1", a
    // message for "r1" goes to roomChatMsg and one for "r2" to groupChatMsg.
    if (roomId == currentRoomId())
        Q_EMIT q_ptr->roomChatMsg(roomId, m);
    else
        Q_EMIT q_ptr->groupChatMsg(roomId, m);
}

// Failures take the same signal as successes, so listeners must check result before relying on
// msgId.
void MsgSessionPrivate::onDealChatMsgAck(bool result, const QString &err, int type, const QString &userId,
                                         const QString &msgId)
{
    Q_EMIT q_ptr->chatMsgAck(result, err, type, userId, msgId);
}

void MsgSessionPrivate::onDealGroupChatMsgAck(bool result, const QString &err, int type, const QString &roomId,
                                              const QString &msgId)
{
    Q_EMIT q_ptr->groupMsgAck(result, err, type, roomId, msgId);
}

void MsgSessionPrivate::onDealChatMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->chatMsgHistory(chatHistoryFromEngine(msg));
}

void MsgSessionPrivate::onDealGroupChatMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->groupChatMsgHistory(chatHistoryFromEngine(msg));
}

void MsgSessionPrivate::onDealDeleteChatMsgHistory(const MsgDeleteRespond &msg)
{
    Q_EMIT q_ptr->deleteMsgHistory(deleteResultFromEngine(msg));
}

// Ends in the debug log; unlike a chat acknowledgement, the outcome reaches no listener from here.
void MsgSessionPrivate::onDealUserMsgAck(bool result, const QString &error, int type, const QString &roomId,
                                         const QString &msgId)
{
    qCDebug(lcLumo) << "UserMsgAck" << result << error << type << roomId << msgId;
}

void MsgSessionPrivate::onDealGroupMsgAck(bool result, const QString &error, int type, const QString &roomId,
                                          const QString &msgId)
{
    qCDebug(lcLumo) << "GroupMsgAck" << result << error << type << roomId << msgId;
}

void MsgSessionPrivate::onDealUserMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->userRpcHistory(rpcHistoryFromEngine(msg));
}

void MsgSessionPrivate::onDealGroupMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->groupRpcHistory(rpcHistoryFromEngine(msg));
}

// Runs on the engine's thread; touches nothing but the conversion and the
// signal.
void MsgSessionPrivate::onDealGroupPaintMsg(const QString &roomId, const rtc::MsgInfo &msg)
{
    // The signal carries only the record, as it does for paint from the broker.
    Q_UNUSED(roomId)
    Q_EMIT q_ptr->groupPaintRpc(rpcFromEngine(msg, RpcBytes::Whole));
}

// Shares the RPC history conversion but has its own signal, which keeps paint records out of
// groupRpcHistory.
void MsgSessionPrivate::onDealGroupPaintHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->groupPaintHistory(rpcHistoryFromEngine(msg));
}

} // namespace LumoSdk
