/*
 * Parses an envelope's data once into an object and reads counts from it strictly, leaving the
 * caller's count untouched when it refuses one.
 */
#include "envelopedata.h"

#include "mqttprotocol.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace LumoMqtt {

EnvelopeData::EnvelopeData(const MqttProtocol &envelope)
    : m_object(QJsonDocument::fromJson(envelope.data()).object())
{
}

bool EnvelopeData::readCount(QLatin1String key, int *count) const
{
    return readCountOf(m_object.value(key), count);
}

bool readCountOf(const QJsonValue &member, int *count)
{
    if (member.isUndefined() || member.isNull()) {
        *count = 0;
        return true;
    }
    bool isNumber = member.isDouble();
    // Text holding a number counts too: "12" reads as 12, while "" and "1.5" are refused. The
    // negated range below also refuses NaN.
    const double number = isNumber ? member.toDouble() : member.toString().toDouble(&isNumber);
    if (!isNumber || !(number >= 0 && number <= std::numeric_limits<int>::max()) || std::floor(number) != number)
        return false;
    *count = int(number);
    return true;
}

} // namespace LumoMqtt
