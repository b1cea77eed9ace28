/*
 * Builds the descriptions that tell the payload reader which member holds nested records, in what
 * form and how many at most, and which plain members to take along.
 */
#include "devicereadings.h"

#include "mqttlimits.h"
#include "mqttvocabulary.h"
#include "sdksession.h"

namespace LumoSdk {

namespace DeviceReadings {

namespace Key = LumoMqtt::Key;
using LumoMqtt::Nesting;

LumoMqtt::NestedReading received(QLatin1String recordKey)
{
    return { recordKey, Nesting::Text, 1, { Key::RoomId } };
}

LumoMqtt::NestedReading history(QLatin1String entriesKey)
{
    // Read from the settings at each call, so a changed limit applies from the next description
    // built.
    const int limit = SdkSession::getInstance()->mqttLimits().maxHistoryEntries();
    return { entriesKey, Nesting::List, std::size_t(limit),
             { Key::Code, Key::Error, Key::MsgId, Key::Uuid, Key::RoomId, Key::Count } };
}

LumoMqtt::NestedReading roster()
{
    const int limit = SdkSession::getInstance()->mqttLimits().maxRosterEntries();
    return { Key::User, Nesting::List, std::size_t(limit), { Key::RoomId } };
}

LumoMqtt::NestedReading command()
{
    return { QString(), Nesting::None, 0, { Key::RoomId } };
}

} // namespace DeviceReadings

} // namespace LumoSdk
