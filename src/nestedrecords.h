#ifndef NESTEDRECORDS_H
#define NESTEDRECORDS_H

#include "sdkmsg.h"
#include "sdkrpc.h"
#include "sdkuser.h"

#include <QByteArray>

namespace LumoMqtt {
struct JsonMembers;
}

namespace LumoSdk {

// The records whose JSON members are given, as ReceivedMessage::nestedData
// reads them: the same as Msg::fromJson and Rpc::fromJson of their text.
Sdk::Msg msgFromMembers(const LumoMqtt::JsonMembers &members);
Sdk::Rpc rpcFromMembers(const LumoMqtt::JsonMembers &members);
// The records from their UTF-8 texts, as fromJson reads the decoded text.
Sdk::Msg msgFromUtf8(const QByteArray &json);
Sdk::Rpc rpcFromUtf8(const QByteArray &json);
Sdk::User userFromUtf8(const QByteArray &json);

} // namespace LumoSdk

#endif
