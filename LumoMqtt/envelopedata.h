#ifndef LUMOMQTT_ENVELOPEDATA_H
#define LUMOMQTT_ENVELOPEDATA_H

#include "jsonvariant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class MqttProtocol;

namespace LumoMqtt {

// A count member as EnvelopeData::readCount reads it.
bool readCountOf(const QJsonValue &member, int *count);

// Reads an envelope from its wire form as MqttProtocol::fromJson does from
// the decoded text, without decoding it first: bytes after a zero byte are
// not part of it, and malformed UTF-8 reads as its decoding gives it.
MqttProtocol parseEnvelope(const QByteArray &wire);

// The data members of one envelope, parsed once for every read a handler
// makes. A member reads as MqttProtocol::value gives it: an invalid variant
// when it is missing or the data is not a JSON object, so that it reads as
// 0 or as empty text.
class EnvelopeData
{
public:
    explicit EnvelopeData(const MqttProtocol &envelope);

    // A key is a name of LumoMqtt::Key, looked up as it is (QLatin1String),
    // or any text (QString).
    template <typename Name>
    QVariant value(const Name &key) const { return variantOfJson(m_object.value(key)); }
    template <typename Name>
    int toInt(const Name &key) const { return value(key).toInt(); }
    template <typename Name>
    QString toString(const Name &key) const { return value(key).toString(); }
    // A count member: missing reads as 0. False when it is negative, not a
    // whole number or beyond int, or not a number at all: unreadable.
    bool readCount(QLatin1String key, int *count) const;
    // A list member; missing or not an array reads as empty.
    template <typename Name>
    QJsonArray array(const Name &key) const { return m_object.value(key).toArray(); }

private:
    QJsonObject m_object;
};

} // namespace LumoMqtt

#endif
