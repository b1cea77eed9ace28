#ifndef RPCMSGHISTORY_H
#define RPCMSGHISTORY_H

#include "lumosdk_global.h"
#include "sdkrpc.h"

#include <QList>
#include <QMetaType>
#include <QString>

QT_FORWARD_DECLARE_CLASS(QDebug)

/**
 * Result of an RPC or whiteboard history query, in the order the entries were delivered.
 * Delivered by MsgSession::userRpcHistory(), MsgSession::groupRpcHistory() and MsgSession::groupPaintHistory(). The members are read and written directly.
 */
class LUMOSDK_EXPORT RpcMsgHistory
{
public:
    /** Empty texts and list, code and count 0. */
    RpcMsgHistory();
    ///@{
    /** Copies or moves member by member; a moved-from history has an empty list. */
    RpcMsgHistory(const RpcMsgHistory &);
    RpcMsgHistory(RpcMsgHistory &&) noexcept;
    RpcMsgHistory &operator=(const RpcMsgHistory &);
    RpcMsgHistory &operator=(RpcMsgHistory &&) noexcept;
    ///@}
    ~RpcMsgHistory();

    int code = 0;        ///< result code of the query, the engine's or the device's (0: success)
    QString error;       ///< error text
    QString msgId;       ///< paging cursor reported with the result
    QString roomId;      ///< room or group the history belongs to
    QString userId;      ///< user the history belongs to
    int count = 0;       ///< count reported with the result, not the size of @c rpcs
    QList<Sdk::Rpc> rpcs; ///< the entries, in the order delivered
};

/** Writes the result to a debug stream: code, error, owner, cursor, count and the entries. */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const RpcMsgHistory &history);

Q_DECLARE_METATYPE(RpcMsgHistory)

#endif
