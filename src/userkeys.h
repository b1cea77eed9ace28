#ifndef USERKEYS_H
#define USERKEYS_H

#include <QLatin1String>

// The member names of a user record's JSON and variant-map forms, shared
// with every other client.
namespace LumoSdk::UserKey {

constexpr QLatin1String UserId("userId", sizeof("userId") - 1);
constexpr QLatin1String Role("role", sizeof("role") - 1);
constexpr QLatin1String Name("name", sizeof("name") - 1);
constexpr QLatin1String HeadImg("headImg", sizeof("headImg") - 1);
constexpr QLatin1String Video("video", sizeof("video") - 1);
constexpr QLatin1String Audio("audio", sizeof("audio") - 1);
constexpr QLatin1String MuteVideo("muteVideo", sizeof("muteVideo") - 1);
constexpr QLatin1String MuteAudio("muteAudio", sizeof("muteAudio") - 1);
constexpr QLatin1String Privilege("privilege", sizeof("privilege") - 1);
constexpr QLatin1String Hand("hand", sizeof("hand") - 1);
constexpr QLatin1String Stage("stage", sizeof("stage") - 1);

} // namespace LumoSdk::UserKey

#endif
