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

class MsgSessionPrivate;

// Chat, RPC and whiteboard traffic, their histories and deletion. Each send
// or query goes to the engine (returning its result) or, in device mode, to
// the classroom device over the broker (returning 0 at once); the mode is
// read at every call. Results arrive as signals on the thread that owns the
// session (the first getInstance() caller, which must run a Qt event loop),
// except groupPaintRpc for engine whiteboard messages, which is emitted on
// the engine's thread.
class LUMOSDK_EXPORT MsgSession : public QObject
{
    Q_OBJECT

public:
    static MsgSession *getInstance();

    ~MsgSession() override;

    // On the engine path msg.id() / msgId receive the id the engine writes.
    int sendChatMsg(Sdk::Msg &msg, bool self, int saveType);
    int sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType);
    int getChatMsgHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, int maxNum,
                          QString &msgId, int option);
    int getGroupMsgHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, int maxNum,
                           QString &msgId, int option);
    // Always through the engine.
    int deleteMsgHistory(const MsgDeleteRQ &rq);

    int sendUserRpc(Sdk::Rpc &rpc, bool binary, bool self, int saveType);
    int sendGroupRpc(const QString &roomId, Sdk::Rpc &rpc, bool binary, bool self, int saveType, bool transmit);
    // In device mode the record is published from the owner thread's event
    // loop, in call order; the arguments may be reused at once.
    int sendBoardData(const QString &roomId, int type, const QByteArray &data, bool binary, bool self,
                      int saveType, bool transmit);
    // Always through the engine.
    int getBoardData(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                     int option, int maxNum);
    int getUserRpcHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                          int option, int maxNum);
    int getGroupRpcHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                           int option, int maxNum);
    int deleteUserRpc(int type);
    int deleteGroupRpc(const QString &roomId, int type);

    // A free-form command to the classroom device, whatever the mode.
    void senMqttCmd(const QString &type, const QString &action, const QByteArray &data);

Q_SIGNALS:
    void mqttCmd(const QString &type, const QString &action, const QByteArray &data);
    void chatMsg(const Sdk::Msg &msg);
    void roomChatMsg(const QString &roomId, const Sdk::Msg &msg);
    void groupChatMsg(const QString &roomId, const Sdk::Msg &msg);
    void chatMsgAck(bool result, const QString &err, int type, const QString &userId, const QString &msgId);
    void groupMsgAck(bool result, const QString &err, int type, const QString &roomId, const QString &msgId);
    void chatMsgHistory(const ChatMsgHistory &history);
    void groupChatMsgHistory(const ChatMsgHistory &history);
    void deleteMsgHistory(const MsgDeleteRS &rs);
    void userRpcHistory(const RpcMsgHistory &history);
    void groupRpcHistory(const RpcMsgHistory &history);
    void groupPaintRpc(const Sdk::Rpc &rpc);
    void groupPaintHistory(const RpcMsgHistory &history);

private:
    explicit MsgSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(MsgSession)
    Q_DECLARE_PRIVATE(MsgSession)

    MsgSessionPrivate *d_ptr;
};

#endif
