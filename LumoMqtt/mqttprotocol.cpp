/*
 * Converts message envelopes between JSON text and MqttProtocol values. Both parsing entry points
 * try readEnvelope first and turn to Qt's JSON parser only when it yields nothing; envelopeOf then
 * builds the result from the parsed document. toString goes the other way and writes the members
 * one by one, without building a JSON document.
 */
#include "mqttprotocol.h"

#include "compactjsonwriter.h"
#include "envelopedata.h"
#include "envelopereader.h"
#include "mqttlog.h"
#include "mqttvocabulary.h"
#include "utf8json.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

using LumoMqtt::lcLumoMqtt;
namespace Key = LumoMqtt::Key;

namespace {

// Callers get no error flag. Text that does not parse gives a default envelope, with a fresh id,
// the default platform and source, and an empty type and action. JSON that parses but is not an
// object, such as [1], gives an envelope whose fields are all empty, the id included.
MqttProtocol envelopeOf(const QJsonDocument &document, const QJsonParseError &error)
{
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcLumoMqtt) << error.error << error.errorString();
        return MqttProtocol();
    }
    const QJsonObject object = document.object();
    // Only a string carries data; any other member type reads as no data.
    const QJsonValue data = object.value(Key::Data);
    // The constructor also fills in id, platform and source, which the setters below must
    // overwrite. toString() on a value that is not a string gives an empty one, so a numeric type
    // reads as empty.
    MqttProtocol envelope(object.value(Key::Type).toString(), object.value(Key::Action).toString(),
                          object.value(Key::Sender).toString(),
                          data.isString() ? data.toString().toUtf8() : QByteArray());
    // What the message says, not this library's defaults: a missing source
    // is empty, not "pc".
    envelope.setId(object.value(Key::Id).toString());
    envelope.setPlatform(object.value(Key::Platform).toString());
    envelope.setSource(object.value(Key::Source).toString());
    return envelope;
}

} // namespace

namespace LumoMqtt {

MqttProtocol parseEnvelope(const QByteArray &wire)
{
    const int length = textLength(wire);
    if (std::optional<MqttProtocol> envelope = readEnvelope(wire.constData(), length))
        return std::move(*envelope);
    QJsonParseError error;
    // fromRawData wraps the bytes of wire without copying them, so the view may be used only while
    // wire is alive and unchanged, here within this call.
    const QJsonDocument document = jsonOfUtf8(QByteArray::fromRawData(wire.constData(), length), &error);
    return envelopeOf(document, error);
}

} // namespace LumoMqtt

// The id is the creation time in milliseconds since the epoch, as decimal text.
MqttProtocol::MqttProtocol()
    : m_id(QString::number(QDateTime::currentMSecsSinceEpoch()))
    , m_platform(LumoMqtt::Platform::Windows)
    , m_source(LumoMqtt::Source::Pc)
{
}

// Delegates to the default constructor for id, platform and source, so callers that need other
// values set them afterwards.
MqttProtocol::MqttProtocol(const QString &type, const QString &action, const QString &sender,
                           const QByteArray &data)
    : MqttProtocol()
{
    m_type = type;
    m_action = action;
    m_sender = sender;
    m_data = data;
}

MqttProtocol::MqttProtocol(const MqttProtocol &other) = default;
MqttProtocol &MqttProtocol::operator=(const MqttProtocol &other) = default;
MqttProtocol::~MqttProtocol() = default;

QString MqttProtocol::id() const
{
    return m_id;
}

QString MqttProtocol::platform() const
{
    return m_platform;
}

QString MqttProtocol::source() const
{
    return m_source;
}

QString MqttProtocol::type() const
{
    return m_type;
}

QString MqttProtocol::action() const
{
    return m_action;
}

QString MqttProtocol::sender() const
{
    return m_sender;
}

QByteArray MqttProtocol::data() const
{
    return m_data;
}

void MqttProtocol::setId(const QString &id)
{
    m_id = id;
}

void MqttProtocol::setPlatform(const QString &platform)
{
    m_platform = platform;
}

void MqttProtocol::setSource(const QString &source)
{
    m_source = source;
}

MqttProtocol MqttProtocol::fromJson(const QString &json)
{
    const QByteArray text = json.toUtf8();
    if (std::optional<MqttProtocol> envelope = LumoMqtt::readEnvelope(text.constData(), text.size()))
        return std::move(*envelope);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    return envelopeOf(document, error);
}

QByteArray MqttProtocol::toString() const
{
    // The members in the order compactJson writes them: sorted by name.
    constexpr int Frame = 96; // names, quotes and separators
    // A size estimate: a UTF-16 unit takes at most three bytes in UTF-8, so a 10-unit sender
    // counts as 30. The data is already UTF-8 and counts once. Characters that need escaping can
    // take more.
    LumoMqtt::CompactJsonWriter json(Frame + m_data.size() + 3 * (m_id.size() + m_platform.size() + m_source.size()
                                     + m_type.size() + m_action.size() + m_sender.size()));
    json.addString(Key::Action, m_action);
    // Empty data is written as null, which envelopeOf reads back as empty data, so the round trip
    // holds.
    if (m_data.isEmpty())
        json.addNull(Key::Data);
    else
        json.addUtf8(Key::Data, m_data);
    json.addString(Key::Id, m_id);
    json.addString(Key::Platform, m_platform);
    json.addString(Key::Sender, m_sender);
    json.addString(Key::Source, m_source);
    json.addString(Key::Type, m_type);
    return json.finish();
}

// Builds a new EnvelopeData from this envelope on each call, so for several keys it is cheaper to
// keep one.
QVariant MqttProtocol::value(const QString &key) const
{
    return LumoMqtt::EnvelopeData(*this).value(key);
}

QDebug operator<<(QDebug debug, const MqttProtocol &envelope)
{
    // Restores the caller's stream settings on return, which nospace() below changes.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "MqttProtocol(" << envelope.type() << '/' << envelope.action() << ", id " << envelope.id()
                    << ", " << envelope.platform() << '/' << envelope.source() << ", sender " << envelope.sender()
                    << ", data " << envelope.data() << ')';
    return debug;
}
