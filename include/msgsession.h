#ifndef MSGSESSION_H
#define MSGSESSION_H

#include "chatmsghistory.h"
#include "lumosdk_global.h"
#include "msgdeleterq.h"
#include "msgdeleters.h"
#include "rpcmsghistory.h"
#include "sdkmsg.h"
#include "sdkrpc.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace LumoSdk {
class MsgSessionPrivate;
}

/**
 * Chat, RPC and whiteboard traffic, their histories and deletion.
 *
 * Each send or query goes to the engine, returning the engine's result, or,
 * in device mode (SdkSession::useArm(), read at every call), to the
 * classroom device over the broker, returning 0 at once. deleteMsgHistory()
 * and getBoardData() always use the engine; senMqttCmd() always the broker.
 *
 * Arguments shared by the sends:
 * - @c self: passed to the engine (and to the device under "self"); the
 *   loopback engine then also delivers the message back to the sender.
 * - @c saveType: the engine's storage mode, rtc::MsgUserSaveType for one
 *   user and rtc::MsgGroupSaveType for a room or group (rtc/rtctypes.h),
 *   passed through as an integer.
 * - @c transmit: a flag of room sends, passed through.
 * - @c binary: the payload is binary, passed through.
 *
 * History queries page through the store: @c msgId is a cursor that the
 * engine writes back, @c maxNum the most entries to return, @c option the
 * direction (the loopback engine returns newer entries with 1, older ones
 * otherwise), @c startTime and @c endTime the window in milliseconds since
 * the epoch (the loopback engine leaves an @c endTime of 0 open). The device receives all but @c option.
 *
 * @thread Every signal is emitted on the thread that owns the session (the
 * first getInstance() caller, which must run a Qt event loop), except
 * groupPaintRpc() for engine whiteboard messages, which is emitted on the
 * engine's callback thread. Call the session from the owning thread. The
 * SDK registers none of Sdk::Msg, ChatMsgHistory, RpcMsgHistory and
 * MsgDeleteRS with the meta-type system: a receiver on another thread
 * registers them itself (qRegisterMetaType).
 */
class LUMOSDK_EXPORT MsgSession : public QObject
{
    Q_OBJECT

public:
    /** The one instance, created by the first call on the calling thread, which then owns it. */
    static MsgSession *getInstance();

    /** Runs when the library is unloaded; the instance is never deleted before. */
    ~MsgSession() override;

    /**
     * Sends a private chat message to msg.receiver(), of chat type msg.type()
     * (rtc::ChatType). On the engine path msg.id() afterwards holds the id
     * the engine wrote, whatever the result; in device mode @p msg is left
     * unchanged and goes as "chat"/"send-user".
     * @return the engine's result, or 0 in device mode; the engine answers
     *         with chatMsgAck().
     */
    int sendChatMsg(Sdk::Msg &msg, bool self, int saveType);
    /**
     * Sends a chat message to a room or group. Ids as sendChatMsg().
     * @p groupId is the current room's id as LoginSession::roomId() gives it
     * (the id given to LoginSession::joinRoom() followed by "_video") or a
     * joined chat group; for any other id the engine delivers the message
     * to nobody in the room, and the SDK warns once. In device mode the
     * message goes to the current room, whatever @p groupId.
     * @return the engine's result, or 0 in device mode; the engine answers
     *         with groupMsgAck().
     */
    int sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType);
    /**
     * Queries the stored private chat with @p userId (in device mode: the
     * local user's, in the current room).
     * @param userId the other user.
     * @param type the chat type (rtc::ChatType).
     * @param startTime start of the window.
     * @param endTime end of the window.
     * @param maxNum the most entries.
     * @param msgId the paging cursor, written back by the engine.
     * @param option the direction (engine only).
     * @return the engine's result, or 0; the answer is chatMsgHistory().
     */
    int getChatMsgHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, int maxNum,
                          QString &msgId, int option);
    /**
     * Queries the stored chat of a room or group; arguments as
     * getChatMsgHistory().
     * @return the engine's result, or 0; the answer is groupChatMsgHistory().
     */
    int getGroupMsgHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, int maxNum,
                           QString &msgId, int option);
    /**
     * Deletes stored chat messages, always through the engine; the request's
     * members are passed through unchanged.
     * @return the engine's result; the outcome is the signal deleteMsgHistory(const MsgDeleteRS &).
     */
    int deleteMsgHistory(const MsgDeleteRQ &rq);

    /**
     * Sends an RPC to rpc.receiver(). To the engine goes rpc.data() (never
     * rpc.binary()) with rpc.id(), which the engine may replace and which is
     * written back; the device receives the whole record (Sdk::Rpc::toJson()).
     * RPC sends are not acknowledged to the application. Incoming RPCs
     * reach the subscribers of RpcDispatcher.
     * @return the engine's result, or 0 in device mode.
     */
    int sendUserRpc(Sdk::Rpc &rpc, bool binary, bool self, int saveType);
    /**
     * Sends an RPC to a room; as sendUserRpc(). @p roomId as for
     * sendGroupChatMsg(): LoginSession::roomId() or a joined chat group. In
     * device mode it goes to the current room, whatever @p roomId.
     * @return the engine's result, or 0 in device mode.
     */
    int sendGroupRpc(const QString &roomId, Sdk::Rpc &rpc, bool binary, bool self, int saveType, bool transmit);
    /**
     * Sends whiteboard data of @p type to a room (LoginSession::roomId(), as
     * for sendGroupChatMsg()), every byte of @p data.
     * Never acknowledged. In device mode the record is published from the
     * owner thread's event loop, in call order, on the local user's board
     * topic; the arguments may be reused at once.
     * @return the engine's result, or 0 in device mode.
     */
    int sendBoardData(const QString &roomId, int type, const QByteArray &data, bool binary, bool self,
                      int saveType, bool transmit);
    /**
     * Queries stored whiteboard data, always through the engine. Note the
     * order msgId, option, maxNum, unlike the chat queries.
     * @return the engine's result; the answer is groupPaintHistory().
     */
    int getBoardData(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                     int option, int maxNum);
    /**
     * Queries stored RPCs with a user (in device mode: the local user's, in
     * the current room).
     * @return the engine's result, or 0; the answer is userRpcHistory().
     */
    int getUserRpcHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                          int option, int maxNum);
    /**
     * Queries stored RPCs of a room.
     * @return the engine's result, or 0; the answer is groupRpcHistory().
     */
    int getGroupRpcHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                           int option, int maxNum);
    /**
     * Deletes the local user's stored RPCs of @p type. No signal reports the
     * outcome, and the device never answers.
     * @return the engine's result, or 0 in device mode.
     */
    int deleteUserRpc(int type);
    /**
     * Deletes a room's stored RPCs of @p type; as deleteUserRpc().
     * @return the engine's result, or 0 in device mode.
     */
    int deleteGroupRpc(const QString &roomId, int type);

    /**
     * Sends a free-form command to the classroom device on the local user's
     * command topic, whatever the mode; nothing reports the outcome.
     * @param type the envelope's type.
     * @param action the envelope's action.
     * @param data the envelope's data, JSON text of one object.
     */
    void senMqttCmd(const QString &type, const QString &action, const QByteArray &data);

Q_SIGNALS:
    /**
     * A free-form command from the classroom device for the current room
     * (its data member "roomid" is roomId()); the SDK's own commands are
     * not reported.
     * @answers nothing: the device's message on the command topic.
     * @param type the envelope's type.
     * @param action the envelope's action.
     * @param data the envelope's data.
     */
    void mqttCmd(const QString &type, const QString &action, const QByteArray &data);
    /**
     * A private chat message arrived.
     * @answers another user's sendChatMsg(), or the local one with @c self set
     * @param msg the message.
     */
    void chatMsg(const Sdk::Msg &msg);
    /**
     * A chat message of the current room (roomId()) arrived.
     * @answers sendGroupChatMsg() of any participant in the room
     * @param roomId the room.
     * @param msg the message.
     */
    void roomChatMsg(const QString &roomId, const Sdk::Msg &msg);
    /**
     * A chat message of a group other than the current room arrived.
     * @answers sendGroupChatMsg() to that group
     * @param roomId the group.
     * @param msg the message.
     */
    void groupChatMsg(const QString &roomId, const Sdk::Msg &msg);
    /**
     * The engine acknowledged a private chat message (engine path only).
     * @answers sendChatMsg()
     * @param result true when delivered.
     * @param err the engine's error text.
     * @param type the chat type.
     * @param userId the receiver.
     * @param msgId the message's id.
     */
    void chatMsgAck(bool result, const QString &err, int type, const QString &userId, const QString &msgId);
    /**
     * The engine acknowledged a group chat message (engine path only).
     * @answers sendGroupChatMsg()
     * @param result true when delivered.
     * @param err the engine's error text.
     * @param type the chat type.
     * @param roomId the room or group.
     * @param msgId the message's id.
     */
    void groupMsgAck(bool result, const QString &err, int type, const QString &roomId, const QString &msgId);
    /**
     * Stored private chat.
     * @answers getChatMsgHistory()
     * @param history the result; history.code is the engine's or the device's code.
     */
    void chatMsgHistory(const ChatMsgHistory &history);
    /**
     * Stored chat of a room or group.
     * @answers getGroupMsgHistory()
     * @param history the result.
     */
    void groupChatMsgHistory(const ChatMsgHistory &history);
    /**
     * Outcome of a chat deletion.
     * @answers deleteMsgHistory(const MsgDeleteRQ &)
     * @param rs the engine's result.
     */
    void deleteMsgHistory(const MsgDeleteRS &rs);
    /**
     * Stored RPCs with a user.
     * @answers getUserRpcHistory()
     * @param history the result.
     */
    void userRpcHistory(const RpcMsgHistory &history);
    /**
     * Stored RPCs of a room.
     * @answers getGroupRpcHistory()
     * @param history the result.
     */
    void groupRpcHistory(const RpcMsgHistory &history);
    /**
     * Whiteboard data of a participant arrived: rpc.binary() holds every
     * byte, rpc.type() the whiteboard type, rpc.sender() the sender.
     * @answers another participant's sendBoardData()
     * @thread the engine's callback thread for engine messages (a receiver
     *         connected directly runs there, and is waited for when the
     *         library is unloaded); the owner thread in device mode.
     * @param rpc the data as a record.
     */
    void groupPaintRpc(const Sdk::Rpc &rpc);
    /**
     * Stored whiteboard data; each entry's binary() is cut at its first zero byte.
     * @answers getBoardData()
     * @param history the result.
     */
    void groupPaintHistory(const RpcMsgHistory &history);

private:
    explicit MsgSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(MsgSession)
    LUMO_DECLARE_PRIVATE(LumoSdk::MsgSessionPrivate)

    std::unique_ptr<LumoSdk::MsgSessionPrivate> d_ptr;
};

#endif
