#include "receivedmessage.h"

namespace LumoMqtt {

ReceivedMessage::ReceivedMessage(const QString &topic, const QByteArray &payload)
    : m_topic(topic)
    , m_payload(payload)
{
}

bool ReceivedMessage::isSame(const QString &topic, const QByteArray &payload) const
{
    return payload.constData() == m_payload.constData() && payload.size() == m_payload.size()
        && topic.constData() == m_topic.constData();
}

const MqttProtocol &ReceivedMessage::envelope()
{
    if (!m_envelope)
        m_envelope = parseEnvelope(m_payload);
    return *m_envelope;
}

const EnvelopeData &ReceivedMessage::data()
{
    if (!m_data)
        m_data.emplace(envelope());
    return *m_data;
}

} // namespace LumoMqtt
