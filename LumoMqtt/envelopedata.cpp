#include "envelopedata.h"

#include "mqttprotocol.h"

#include <QJsonDocument>

namespace LumoMqtt {

EnvelopeData::EnvelopeData(const MqttProtocol &envelope)
    : m_object(QJsonDocument::fromJson(envelope.data()).object())
{
}

} // namespace LumoMqtt
