#ifndef LUMOMQTT_ENVELOPEREADER_H
#define LUMOMQTT_ENVELOPEREADER_H

#include "mqttprotocol.h"

#include <optional>

namespace LumoMqtt {

// Reads an envelope's UTF-8 text in one pass (rapidjson's SAX reader),
// taking the members straight out of the text: the data member as its UTF-8
// bytes, with no QString between. It takes only texts that it reads exactly
// as QJsonDocument does: one object of strict JSON with valid UTF-8, all of
// the text, no member of the envelope twice, shallow nesting. For anything
// else it gives nothing; the caller reads such a text with QJsonDocument,
// which also reports its parse errors.
//
// With dataAt, the data member is not taken out: the envelope comes without
// it, and dataAt tells where its string's text begins (after the opening
// quote), or -1 when the data member is not a string.
std::optional<MqttProtocol> readEnvelope(const char *text, int length, int *dataAt = nullptr);

// The length of the envelope's text in its wire form: up to the first zero
// byte, which some devices send after it, or all of it.
int textLength(const QByteArray &wire);

// `header` completed with the data member's bytes, from where readEnvelope
// found its text: the envelope readEnvelope gives without dataAt. Nothing
// for data with an escaped zero, which this reading cannot take.
std::optional<MqttProtocol> withData(const MqttProtocol &header, const char *text, int length, int dataAt);

} // namespace LumoMqtt

#endif
