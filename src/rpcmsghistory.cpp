#include "rpcmsghistory.h"

#include <QDebug>

// Out of line so that the exported class keeps its members in the library.
RpcMsgHistory::RpcMsgHistory() = default;
RpcMsgHistory::RpcMsgHistory(const RpcMsgHistory &) = default;
RpcMsgHistory::RpcMsgHistory(RpcMsgHistory &&) noexcept = default;
RpcMsgHistory &RpcMsgHistory::operator=(const RpcMsgHistory &) = default;
RpcMsgHistory &RpcMsgHistory::operator=(RpcMsgHistory &&) noexcept = default;
RpcMsgHistory::~RpcMsgHistory() = default;

QDebug operator<<(QDebug debug, const RpcMsgHistory &history)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "RpcMsgHistory(code " << history.code;
    if (!history.error.isEmpty())
        debug << ", error " << history.error;
    debug << ", room " << history.roomId << ", user " << history.userId << ", cursor " << history.msgId
          << ", count " << history.count << ", [";
    // Listed by hand: Qt 5 and Qt 6 write a list differently.
    for (int i = 0; i < history.rpcs.size(); ++i)
        debug << (i ? ", " : "") << history.rpcs.at(i);
    debug << "])";
    return debug;
}
