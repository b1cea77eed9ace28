#ifndef LUMOMQTT_JSONNUMBER_H
#define LUMOMQTT_JSONNUMBER_H

#include <QJsonValue>

#include <optional>

namespace LumoMqtt {

// A number's JSON text (as a reader found it) as QJsonDocument reads it:
// nothing for one that it refuses, which fails the whole text there.
std::optional<QJsonValue> jsonNumber(const char *text, int length);

} // namespace LumoMqtt

#endif
