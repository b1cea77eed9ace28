/*
 * Describes who sent a message and converts that description to and from compact JSON. A sender is
 * identified by its uuid alone; the other fields are details that may differ between equal
 * senders. Parsing reports no errors: unusable input yields default values.
 */
#include "mqttsender.h"

#include "compactjson.h"
#include "mqttvocabulary.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace LumoMqtt {

Sender::Sender() = default;

Sender::Sender(const QString &uuid, int role, const QString &name, const QString &viaUrl)
    : m_uuid(uuid)
    , m_role(role)
    , m_name(name)
    , m_viaUrl(viaUrl)
{
}

Sender::Sender(const Sender &other) = default;
Sender &Sender::operator=(const Sender &other) = default;
Sender::~Sender() = default;

bool Sender::operator==(const Sender &other) const
{
    // Two senders with the same uuid but different names or roles are equal, and so are two whose
    // uuids are both empty.
    return m_uuid == other.m_uuid;
}

bool Sender::operator!=(const Sender &other) const
{
    return !(*this == other);
}

Sender Sender::fromJson(const std::string &json)
{
    return fromJson(QString::fromStdString(json));
}

Sender Sender::fromJson(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return Sender();
    // A valid document that is not an object, such as an array, gives an empty object here.
    // Missing or wrongly typed values become empty strings or 0: a role written as the string "2"
    // reads as 0.
    const QJsonObject object = document.object();
    return Sender(object.value(Key::Uuid).toString(), object.value(Key::Role).toInt(0), object.value(Key::Name).toString(),
                  object.value(Key::Avatar).toString());
}

QString Sender::toJson() const
{
    QJsonObject object;
    object.insert(Key::Uuid, m_uuid);
    object.insert(Key::Role, m_role);
    object.insert(Key::Name, m_name);
    // fromJson() reads m_viaUrl back from this same key, so the two must change together.
    object.insert(Key::Avatar, m_viaUrl);
    return QString::fromUtf8(compactJson(object));
}

QString Sender::uuid() const
{
    return m_uuid;
}

int Sender::role() const
{
    return m_role;
}

QString Sender::name() const
{
    return m_name;
}

QString Sender::viaUrl() const
{
    return m_viaUrl;
}

void Sender::setUuid(const QString &uuid)
{
    m_uuid = uuid;
}

void Sender::setRole(int role)
{
    m_role = role;
}

void Sender::setName(const QString &name)
{
    m_name = name;
}

void Sender::setViaUrl(const QString &viaUrl)
{
    m_viaUrl = viaUrl;
}

} // namespace LumoMqtt

namespace LumoMqtt {

QDebug operator<<(QDebug debug, const Sender &sender)
{
    // Restores the caller's spacing on return, since nospace() changes the stream itself.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "LumoMqtt::Sender(" << sender.uuid() << ", " << sender.name() << ", role " << sender.role();
    if (!sender.viaUrl().isEmpty())
        debug << ", avatar " << sender.viaUrl();
    debug << ')';
    return debug;
}

} // namespace LumoMqtt
