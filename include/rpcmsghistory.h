#ifndef RPCMSGHISTORY_H
#define RPCMSGHISTORY_H

#include "lumosdk_global.h"
#include "sdkrpc.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Result of an RPC or whiteboard history query, in the order delivered.
// `count` is the count reported with the result, not the size of `rpcs`.
class LUMOSDK_EXPORT RpcMsgHistory
{
public:
    RpcMsgHistory();
    RpcMsgHistory(const RpcMsgHistory &);
    RpcMsgHistory(RpcMsgHistory &&) noexcept;
    RpcMsgHistory &operator=(const RpcMsgHistory &);
    RpcMsgHistory &operator=(RpcMsgHistory &&) noexcept;
    ~RpcMsgHistory();

    int code = 0;
    QString error;
    QString msgId;
    QString roomId;
    QString userId;
    int count = 0;
    QList<Sdk::Rpc> rpcs;
};

Q_DECLARE_METATYPE(RpcMsgHistory)

#endif
