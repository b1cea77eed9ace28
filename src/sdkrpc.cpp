/*
 * Holds an RPC whose payload is itself JSON kept as text, and converts the whole to and from an
 * outer JSON object. The append overloads and the payload readers share payloadObject, which
 * parses that text anew on each call, so no parsed copy can fall out of step with it. The
 * timestamp and the binary part are not written to the outer object, so they do not survive a trip
 * through JSON.
 */
#include "sdkrpc.h"

#include "compactjson.h"
#include "jsonvariant.h"
#include "nesteddata.h"
#include "nestedrecords.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

const QString kId = QStringLiteral("id");
const QString kType = QStringLiteral("type");
const QString kSender = QStringLiteral("sender");
const QString kReceiver = QStringLiteral("receiver");
const QString kData = QStringLiteral("data");

// The payload as an object; anything that is not a JSON object is empty.
QJsonObject payloadObject(const QString &data)
{
    return QJsonDocument::fromJson(data.toUtf8()).object();
}

// The payload with `key` set to `value`, replacing a member of that key.
QString payloadWith(const QString &data, const QString &key, const QJsonValue &value)
{
    // Text that is not an object is dropped here: with abc as the payload, key n and value 1, the
    // result is {"n":1}.
    QJsonObject object = payloadObject(data);
    object.insert(key, value);
    return QString::fromUtf8(LumoMqtt::compactJson(object));
}

// The RPC in a JSON object, read through `object`: string(key) and
// value(key) as QJsonObject reads them.
template <typename Object>
Sdk::Rpc rpcOf(const Object &object)
{
    Sdk::Rpc rpc(object.value(kType).toInt(), object.string(kSender), object.string(kReceiver), object.string(kData));
    rpc.setId(object.string(kId));
    return rpc;
}

} // namespace

namespace Sdk {

Rpc::Rpc() = default;

Rpc::Rpc(int type, const QString &sender)
    : m_type(type)
    , m_sender(sender)
{
}

Rpc::Rpc(int type, const QString &sender, const QString &receiver)
    : m_type(type)
    , m_sender(sender)
    , m_receiver(receiver)
{
}

Rpc::Rpc(int type, const QString &sender, const QString &receiver, const QString &data)
    : m_type(type)
    , m_sender(sender)
    , m_receiver(receiver)
    , m_data(data)
{
}

int Rpc::type() const { return m_type; }
void Rpc::setType(int type) { m_type = type; }
quint64 Rpc::timestamp() const { return m_timestamp; }
void Rpc::setTimeStamp(quint64 timestamp) { m_timestamp = timestamp; }
QString Rpc::sender() const { return m_sender; }
void Rpc::setSender(const QString &sender) { m_sender = sender; }
QString Rpc::receiver() const { return m_receiver; }
void Rpc::setReceiver(const QString &receiver) { m_receiver = receiver; }
QString Rpc::id() const { return m_id; }
void Rpc::setId(const QString &id) { m_id = id; }
QString Rpc::data() const { return m_data; }
void Rpc::setData(const QString &data) { m_data = data; }
QByteArray Rpc::binary() const { return m_binary; }
void Rpc::setBinary(const QByteArray &binary) { m_binary = binary; }

// Each append parses and rewrites the whole payload, so a long run of them costs more with every
// key; setData() takes a finished payload in one step.
void Rpc::append(const QString &key, const QString &value)
{
    m_data = payloadWith(m_data, key, QJsonValue(value));
}

// Without this overload a string literal would pick the bool one, since a pointer converts to bool
// ahead of any conversion to QString.
void Rpc::append(const QString &key, const char *value)
{
    append(key, QString::fromUtf8(value));
}

void Rpc::append(const QString &key, int value)
{
    m_data = payloadWith(m_data, key, QJsonValue(value));
}

void Rpc::append(const QString &key, bool value)
{
    m_data = payloadWith(m_data, key, QJsonValue(value));
}

// A missing key hands an undefined JSON value to the conversion; contains() tells it from a member
// that is present but null.
QVariant Rpc::value(const QString &key) const
{
    return LumoMqtt::variantOfJson(payloadObject(m_data).value(key));
}

bool Rpc::contains(const QString &key) const
{
    return payloadObject(m_data).contains(key);
}

QByteArray Rpc::toJson() const
{
    QJsonObject object;
    object.insert(kId, m_id);
    object.insert(kType, m_type);
    object.insert(kSender, m_sender);
    object.insert(kReceiver, m_receiver);
    // The payload goes in as a string, not as a nested object: {"n":1} is written as
    // "data":"{\"n\":1}", and rpcOf takes it back as text without parsing it.
    object.insert(kData, m_data);
    return LumoMqtt::compactJson(object);
}

Rpc Rpc::fromJson(const QString &json)
{
    return LumoSdk::rpcFromUtf8(json.toUtf8());
}

} // namespace Sdk

namespace LumoSdk {

Sdk::Rpc rpcFromMembers(const LumoMqtt::JsonMembers &members)
{
    return rpcOf(members);
}

Sdk::Rpc rpcFromUtf8(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Only malformed JSON ends here. An array at the top level parses, and object() then gives an
    // empty object, so the RPC has type 0 and empty texts.
    if (error.error != QJsonParseError::NoError)
        return Sdk::Rpc();
    return rpcOf(LumoMqtt::JsonObjectMembers { document.object() });
}

} // namespace LumoSdk

namespace Sdk {

QDebug operator<<(QDebug debug, const Rpc &rpc)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Sdk::Rpc(" << rpc.id() << ", type " << rpc.type() << ", from " << rpc.sender() << ", to "
                    << rpc.receiver() << ", at " << rpc.timestamp() << ", " << rpc.data();
    // Binary data shows up as a byte count, and not at all when there is none.
    if (!rpc.binary().isEmpty())
        debug << ", " << rpc.binary().size() << " bytes";
    debug << ')';
    return debug;
}

} // namespace Sdk
