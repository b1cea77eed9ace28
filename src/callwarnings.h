#ifndef CALLWARNINGS_H
#define CALLWARNINGS_H

#include <QString>

namespace LumoSdk {

// Warnings for calls that the SDK passes on as they are but that cannot do
// what the caller means: an empty id, a group send nobody receives, device
// mode without the local user's record, a session on a thread that cannot
// deliver its signals. Each names the call and what to do instead. All run on
// the owner thread, like the calls they check.

// Warns when value is empty; true when it is.
bool warnIfEmpty(const char *call, const char *argument, const QString &value);

// The ids the engine has confirmed joined (rooms and chat groups), kept
// from the join results to the leave results.
void noteJoined(const QString &id);
void noteLeft(const QString &id);

// Engine-path group sends: warns, the first time in the process, when the
// id is neither LoginSession::roomId() nor a joined chat group, since the
// engine then delivers the message to no one in the room.
void warnIfNotJoined(const char *call, const QString &groupId);

// Device mode: warns once when UserSession::self() does not hold the
// logged-in user, whose id the device's messages are filtered by.
void warnIfSelfUnset(const char *call, const QString &loginUserId);

// Warns when userJson is not the JSON text of a user record with an id.
void warnIfNotUserRecord(const char *call, const QString &userJson);

// Warns once when a session is created on a thread that has no Qt event
// loop, where its queued signals would never be delivered.
void warnIfNoEventLoop(const char *session);

} // namespace LumoSdk

#endif
