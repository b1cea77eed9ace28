#ifndef LUMOMQTT_RECEIVEDMESSAGE_H
#define LUMOMQTT_RECEIVEDMESSAGE_H

#include "envelopedata.h"
#include "mqttprotocol.h"
#include "nesteddata.h"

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
    // The envelope as far as dispatching on it needs: without its data
    // where it can be read so, which saves a copy of the data.
    const MqttProtocol &header();
    // The envelope's data members.
    const EnvelopeData &data();
    // The data as readNestedData reads it, read once for each reading asked
    // in turn; nothing where it cannot be read so, and then data() reads it.
    const std::optional<NestedData> &nestedData(const NestedReading &reading);
    // A list's texts as readNestedTexts hands them out, read anew each time.
    std::optional<NestedData> nestedTexts(const NestedReading &reading, const TextTaker &take);

private:
    // The payload up to its first zero byte, which ends an envelope's text;
    // found once, as every level read needs it.
    int textLength();

    QString m_topic;
    QByteArray m_payload;
    std::optional<MqttProtocol> m_envelope;
    std::optional<MqttProtocol> m_header;
    int m_dataAt = -1;
    int m_textLength = -1; // not yet found
    std::optional<EnvelopeData> m_data;
    std::optional<NestedReading> m_nestedReading; // of m_nested
    std::optional<NestedData> m_nested;
};

} // namespace LumoMqtt

#endif
