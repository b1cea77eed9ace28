#ifndef NESTEDRECORDS_H
#define NESTEDRECORDS_H

#include "sdkmsg.h"
#include "sdkrpc.h"

namespace LumoMqtt {
struct JsonMembers;
}

namespace LumoSdk {

// The records whose JSON members are given, as ReceivedMessage::nestedData
// reads them: the same as Msg::fromJson and Rpc::fromJson of their text.
Sdk::Msg msgFromMembers(const LumoMqtt::JsonMembers &members);
Sdk::Rpc rpcFromMembers(const LumoMqtt::JsonMembers &members);

} // namespace LumoSdk

#endif
