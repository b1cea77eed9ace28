/*
 * Turns messages into compact JSON and back. Bytes are parsed into a document first, while a ready
 * set of members skips that step; both routes end in msgOf, so a field gets the same defaults
 * either way. Text input takes the byte route. The id and the binary flag have no member in the
 * JSON, so a caller who needs them sets them on the parsed message.
 */
#include "sdkmsg.h"

#include "compactjson.h"
#include "nestedrecords.h"
#include "nesteddata.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

const QString kType = QStringLiteral("type");
const QString kSender = QStringLiteral("sender");
const QString kReceiver = QStringLiteral("receiver");
const QString kSenderName = QStringLiteral("senderName");
const QString kData = QStringLiteral("data");
const QString kCreateTime = QStringLiteral("createTime");
const QString kRemoveTime = QStringLiteral("removeTime");

// Times arrive as JSON numbers or as decimal text, as a QVariant converts
// them; a number outside the 64-bit range has no value and reads as 0.
qint64 timeFromJson(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toLongLong(nullptr, 10);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 is exact as a double but the largest qint64, 2^63 - 1, is not, so the upper bound is
    // refused with >=. The lower bound, -2^63, does fit and passes the strict <.
    if (!std::isfinite(number) || number >= limit || number < -limit)
        return 0;
    // A fraction goes to the nearest whole number: 1500.6 gives 1501.
    return qRound64(number);
}

// The message in a JSON object, read through `object`: string(key) and
// value(key) as QJsonObject reads them.
template <typename Object>
Sdk::Msg msgOf(const Object &object)
{
    // toInt() gives 0 for a type that is missing, is text or has a fraction, so such a message
    // reads as type 0.
    Sdk::Msg msg(object.string(kSender), object.string(kReceiver), object.value(kType).toInt(),
                 object.string(kData));
    msg.setSenderName(object.string(kSenderName));
    msg.setCreateTime(timeFromJson(object.value(kCreateTime)));
    msg.setRemoveTime(timeFromJson(object.value(kRemoveTime)));
    return msg;
}

} // namespace

namespace Sdk {

Msg::Msg() = default;

Msg::Msg(const QString &sender, const QString &receiver, int type, const QString &content)
    : m_sender(sender)
    , m_receiver(receiver)
    , m_content(content)
    , m_type(type)
{
}

QString Msg::sender() const { return m_sender; }
void Msg::setSender(const QString &sender) { m_sender = sender; }
QString Msg::receiver() const { return m_receiver; }
void Msg::setReceiver(const QString &receiver) { m_receiver = receiver; }
QString Msg::id() const { return m_id; }
void Msg::setId(const QString &id) { m_id = id; }
QString Msg::senderName() const { return m_senderName; }
void Msg::setSenderName(const QString &senderName) { m_senderName = senderName; }
QString Msg::content() const { return m_content; }
void Msg::setContent(const QString &content) { m_content = content; }
int Msg::type() const { return m_type; }
void Msg::setType(int type) { m_type = type; }
bool Msg::isBinary() const { return m_binary; }
void Msg::setBinary(bool binary) { m_binary = binary; }
qint64 Msg::createTime() const { return m_createTime; }
void Msg::setCreateTime(qint64 createTime) { m_createTime = createTime; }
qint64 Msg::removeTime() const { return m_removeTime; }
void Msg::setRemoveTime(qint64 removeTime) { m_removeTime = removeTime; }

// The id alone decides: two copies of a message with different text or times still compare equal.
bool Msg::operator==(const Msg &other) const
{
    return m_id == other.m_id;
}

bool Msg::operator!=(const Msg &other) const
{
    return !(*this == other);
}

QByteArray Msg::toJson() const
{
    QJsonObject object;
    object.insert(kType, m_type);
    object.insert(kSender, m_sender);
    object.insert(kReceiver, m_receiver);
    object.insert(kSenderName, m_senderName);
    object.insert(kData, m_content);
    object.insert(kCreateTime, m_createTime);
    object.insert(kRemoveTime, m_removeTime);
    return LumoMqtt::compactJson(object);
}

Msg Msg::fromJson(const QString &json)
{
    return LumoSdk::msgFromUtf8(json.toUtf8());
}

} // namespace Sdk

namespace LumoSdk {

Sdk::Msg msgFromMembers(const LumoMqtt::JsonMembers &members)
{
    return msgOf(members);
}

Sdk::Msg msgFromUtf8(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error gives a default message. Valid JSON with an array at the top passes this test,
    // but object() is then empty, so the texts come out empty and the numbers 0.
    if (error.error != QJsonParseError::NoError)
        return Sdk::Msg();
    return msgOf(LumoMqtt::JsonObjectMembers { document.object() });
}

} // namespace LumoSdk

namespace Sdk {

QDebug operator<<(QDebug debug, const Msg &msg)
{
    // Restores the stream's settings when it goes out of scope, so nospace() below does not carry
    // over into the caller's next output.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Sdk::Msg(" << msg.id() << ", type " << msg.type() << ", from " << msg.sender() << ' '
                    << msg.senderName() << ", to " << msg.receiver() << ", at " << msg.createTime() << ", ";
    // Binary content is given by its length alone, which keeps it out of the log.
    if (msg.isBinary())
        debug << msg.content().size() << " characters of binary content";
    else
        debug << msg.content();
    // A remove time of 0 stands for none and is left unprinted.
    if (msg.removeTime())
        debug << ", removed at " << msg.removeTime();
    debug << ')';
    return debug;
}

} // namespace Sdk
