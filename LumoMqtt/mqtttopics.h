#ifndef MQTTTOPICS_H
#define MQTTTOPICS_H

#include <QString>

// Builders of the device-path topics. The per-user topics end in a user id;
// an id that is empty or holds an MQTT wildcard ('+', '#') would name no one
// or everyone, so no topic is built from it.
namespace LumoMqtt {
namespace Topics {

enum class UserTopic {
    Status,   // "/lumo/remote/status/user/<id>": roster traffic
    Signal,   // "lumo/remote/signal/<id>": chat and RPC traffic
    BoardIn,  // "lumo/remote/board/arm/<id>": paint records from the device
    BoardOut, // "lumo/remote/board/<id>": board records to the device
    Command   // "/lumo/remote/cmd/<id>": free-form commands
};

QString detection(); // "/lumo/remote/status/detect"
QString classTopic(); // "/lumo/remote/status/class"

bool isUsableUserId(const QString &userId);

// The topic of the given kind for userId, or a null string when the id is
// not usable. Silent: for comparing received topics.
QString userTopic(UserTopic kind, const QString &userId);

// As userTopic, but writes one log line when the id is refused. For every
// subscription and publication.
QString checkedUserTopic(UserTopic kind, const QString &userId);

// Whether topic is under one of the device path's prefixes.
bool isDeviceTopic(const QString &topic);

} // namespace Topics
} // namespace LumoMqtt

#endif
