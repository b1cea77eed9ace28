/*
 * Reads one delivered payload step by step, on demand, and keeps the results. From 64 KiB on,
 * header() notes where the data starts in m_dataAt, and the nested reads then work on the raw
 * payload from there. Smaller payloads, and large ones that cannot be read so, go through the
 * whole envelope instead.
 */
#include "receivedmessage.h"

#include "envelopereader.h"

namespace {

// From this size on, a payload's data is read where it is in the payload,
// without copies of it; below, the copies cost less than reading through
// the escapes of each level.
const int ReadInPlaceFrom = 64 * 1024;

} // namespace

namespace LumoMqtt {

ReceivedMessage::ReceivedMessage(const QString &topic, const QByteArray &payload)
    : m_topic(topic)
    , m_payload(payload)
{
}

bool ReceivedMessage::isSame(const QString &topic, const QByteArray &payload) const
{
    // Comparing addresses is enough: m_payload and m_topic keep their buffers alive, so no other
    // message can get the same address meanwhile.
    return payload.constData() == m_payload.constData() && payload.size() == m_payload.size()
        && topic.constData() == m_topic.constData();
}

const MqttProtocol &ReceivedMessage::envelope()
{
    if (m_envelope)
        return *m_envelope;
    // Completes a header already read with its data; the full parse below also covers the case
    // where this gives nothing.
    if (m_header)
        m_envelope = withData(*m_header, m_payload.constData(), textLength(), m_dataAt);
    if (!m_envelope)
        m_envelope = parseEnvelope(m_payload);
    return *m_envelope;
}

const MqttProtocol &ReceivedMessage::header()
{
    if (m_envelope)
        return *m_envelope;
    // When this fails, envelope() fills m_envelope, and later calls return above without trying
    // again.
    if (!m_header && m_payload.size() >= ReadInPlaceFrom)
        m_header = readEnvelope(m_payload.constData(), textLength(), &m_dataAt);
    return m_header ? *m_header : envelope();
}

const std::optional<NestedData> &ReceivedMessage::nestedData(const NestedReading &reading)
{
    // Only the last reading is kept, so callers that alternate between two readings parse each
    // time.
    if (!m_nestedReading || !(*m_nestedReading == reading)) {
        m_nestedReading = reading;
        // Called for its effect on m_header and m_dataAt, which decide the branch below.
        header();
        if (m_header)
            m_nested = readNestedData(m_payload.constData(), textLength(), m_dataAt, reading);
        else
            m_nested = readNestedData(envelope().data(), reading);
    }
    return m_nested;
}

std::optional<NestedData> ReceivedMessage::nestedTexts(const NestedReading &reading, const TextTaker &take)
{
    header();
    if (m_header)
        return readNestedTexts(m_payload.constData(), textLength(), m_dataAt, reading, take);
    return readNestedTexts(envelope().data(), reading, take);
}

int ReceivedMessage::textLength()
{
    if (m_textLength < 0)
        m_textLength = LumoMqtt::textLength(m_payload);
    return m_textLength;
}

const EnvelopeData &ReceivedMessage::data()
{
    if (!m_data)
        m_data.emplace(envelope());
    return *m_data;
}

} // namespace LumoMqtt
