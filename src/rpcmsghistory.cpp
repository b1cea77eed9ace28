#include "rpcmsghistory.h"

// Out of line so that the exported class keeps its members in the library.
RpcMsgHistory::RpcMsgHistory() = default;
RpcMsgHistory::RpcMsgHistory(const RpcMsgHistory &) = default;
RpcMsgHistory::RpcMsgHistory(RpcMsgHistory &&) noexcept = default;
RpcMsgHistory &RpcMsgHistory::operator=(const RpcMsgHistory &) = default;
RpcMsgHistory &RpcMsgHistory::operator=(RpcMsgHistory &&) noexcept = default;
RpcMsgHistory::~RpcMsgHistory() = default;
