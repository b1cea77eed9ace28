#include "mqttprotocol.h"

#include "envelopedata.h"

#include "lumolog.h"
#include "mqttvocabulary.h"
#include "utf8text.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {
const QLatin1String IdKey("id");
const QLatin1String PlatformKey("platform");
const QLatin1String SourceKey("source");
const QLatin1String TypeKey("type");
const QLatin1String ActionKey("action");
const QLatin1String SenderKey("sender");
const QLatin1String DataKey("data");

MqttProtocol envelopeOf(const QJsonDocument &document, const QJsonParseError &error)
{
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcLumo) << error.error << error.errorString();
        return MqttProtocol();
    }
    const QJsonObject object = document.object();
    // Only a string carries data; any other member type reads as no data.
    const QJsonValue data = object.value(DataKey);
    MqttProtocol envelope(object.value(TypeKey).toString(), object.value(ActionKey).toString(),
                          object.value(SenderKey).toString(),
                          data.isString() ? data.toString().toUtf8() : QByteArray());
    // What the message says, not this library's defaults: a missing source
    // is empty, not "pc".
    envelope.setId(object.value(IdKey).toString());
    envelope.setPlatform(object.value(PlatformKey).toString());
    envelope.setSource(object.value(SourceKey).toString());
    return envelope;
}

} // namespace

namespace LumoMqtt {

MqttProtocol parseEnvelope(const QByteArray &wire)
{
    const int length = int(qstrnlen(wire.constData(), uint(wire.size())));
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(wire.constData(), length), &error);
    // Only malformed text is decoded first, into its replacement characters.
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(utf8UpToZero(wire).toUtf8(), &error);
    return envelopeOf(document, error);
}

} // namespace LumoMqtt

MqttProtocol::MqttProtocol()
    : m_id(QString::number(QDateTime::currentMSecsSinceEpoch()))
    , m_platform(LumoMqtt::Platform::Windows)
    , m_source(LumoMqtt::Source::Pc)
{
}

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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    return envelopeOf(document, error);
}

QByteArray MqttProtocol::toString() const
{
    QJsonObject object;
    object.insert(IdKey, m_id);
    object.insert(PlatformKey, m_platform);
    object.insert(SourceKey, m_source);
    object.insert(TypeKey, m_type);
    object.insert(ActionKey, m_action);
    object.insert(SenderKey, m_sender);
    object.insert(DataKey, m_data.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(utf8UpToZero(m_data)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QVariant MqttProtocol::value(const QString &key) const
{
    return LumoMqtt::EnvelopeData(*this).value(key);
}
