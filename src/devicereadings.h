#ifndef DEVICEREADINGS_H
#define DEVICEREADINGS_H

#include "nesteddata.h"

#include <QLatin1String>

namespace LumoSdk {

// What the sessions take from the data of the classroom device's messages
// when they read it straight from the payload (ReceivedMessage::nestedData):
// the nested records and the few members beside them, and no copy of any
// other member. List lengths are bounded by the session limits in force.
namespace DeviceReadings {

// A "receive" chat ("msg") or RPC ("rpc"): the record, and its room.
LumoMqtt::NestedReading received(QLatin1String recordKey);
// A history answer: its entries ("msg" or "rpc") and its header members.
LumoMqtt::NestedReading history(QLatin1String entriesKey);
// A roster list: its user records, and its room.
LumoMqtt::NestedReading roster();
// A command: its room only.
LumoMqtt::NestedReading command();

} // namespace DeviceReadings

} // namespace LumoSdk

#endif
