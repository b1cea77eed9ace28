#ifndef RECEIVEDMESSAGE_H
#define RECEIVEDMESSAGE_H

#include "envelopedata.h"
#include "mqttprotocol.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace LumoMqtt {

// One message as the broker delivered it, with its envelope and the
// envelope's data parsed on the first read and kept for every later one.
// Every session's handler of a delivery reads the same instance (see
// MqttSessionPrivate::delivered), so that a message is parsed once however
// many handlers look at it.
class ReceivedMessage
{
public:
    ReceivedMessage(const QString &topic, const QByteArray &payload);

    const QString &topic() const { return m_topic; }
    const QByteArray &payload() const { return m_payload; }
    // Whether topic and payload are this message's own, not an equal copy.
    bool isSame(const QString &topic, const QByteArray &payload) const;

    // The payload read as an envelope (MqttProtocol::fromJson).
    const MqttProtocol &envelope();
    // The envelope's data members.
    const EnvelopeData &data();

private:
    QString m_topic;
    QByteArray m_payload;
    std::optional<MqttProtocol> m_envelope;
    std::optional<EnvelopeData> m_data;
};

} // namespace LumoMqtt

#endif
