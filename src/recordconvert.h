#ifndef RECORDCONVERT_H
#define RECORDCONVERT_H

#include "chatmsghistory.h"
#include "msgdeleterq.h"
#include "msgdeleters.h"
#include "paintrecord.h"
#include "rpcmsghistory.h"
#include "sdkmsg.h"
#include "sdkrpc.h"
#include "sdkuser.h"

#include <rtc/rtctypes.h>

namespace LumoSdk {

// Conversions between the engine's records, and the device's whiteboard
// records, and the SDK's value records. Engine texts are UTF-8 in both
// directions.

// How much of an engine message's content becomes the binary bytes of an
// RPC: every byte for live whiteboard messages, the bytes before the first
// zero byte for history entries and dispatched RPCs.
enum class RpcBytes {
    Whole,
    UpToZero,
};

Sdk::Msg msgFromEngine(const rtc::MsgInfo &msg);
Sdk::Rpc rpcFromEngine(const rtc::MsgInfo &msg, RpcBytes mode);
// The RPC delivered for a record from the device: receiver and id empty,
// data the payload decoded as UTF-8, binary the payload bytes.
Sdk::Rpc rpcFromPaint(const LumoMqtt::PaintRecord &record);

ChatMsgHistory chatHistoryFromEngine(const rtc::SaveMsgRespond &respond);
// History entries take the content bytes before the first zero byte.
RpcMsgHistory rpcHistoryFromEngine(const rtc::SaveMsgRespond &respond);

MsgDeleteRS deleteResultFromEngine(const rtc::MsgDeleteRespond &respond);
rtc::MsgDeleteRequest deleteRequestToEngine(const MsgDeleteRQ &request);

// The member's record is the JSON text in extInfo; the login id is taken
// from the engine record when asked for.
Sdk::User userFromEngine(const rtc::GroupUserInfo &member, bool withLoginId);

} // namespace LumoSdk

#endif
