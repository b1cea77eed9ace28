/*
 * Builds and takes apart the MQTT topics, and turns engine records into JSON objects and back. On
 * the way out a record goes through its toJson and then encode; on the way in decode yields an
 * object, a FieldReader wraps it, and a ...FromJson function pulls the fields out by key. Reading
 * does not stop at a bad field: the reader only remembers the failure, so a record may be used
 * only after ok() has been checked. The key strings of a toJson and its ...FromJson must match,
 * since a key that is misspelt on one side reads as missing and silently gives the default.
 */
#include "wirerecords.h"

#include "compactjson.h"
#include "utf8text.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace rtc {
namespace net {

namespace {

// ServicePrefix is built from TopicRoot during static initialisation, so TopicRoot must stay
// defined above it. The topic functions use both strings and must not be called from another
// file's static initialisers, which may run earlier.
const QString TopicRoot = QStringLiteral("lumo/v1/");
const QString ServicePrefix = TopicRoot + QStringLiteral("service/");

// A byte-order mark that starts the text is a character of it, which
// QString::fromUtf8 would drop.
QString qs(const std::string &text)
{
    QString decoded = QLatin1String("");
    LumoMqtt::appendUtf8(&decoded, text.data(), int(text.size()));
    return decoded;
}

// Decides by a round trip: malformed bytes do not come back unchanged from decoding and encoding,
// so the comparison fails. The raw-data array only borrows the bytes of text, which outlives the
// expression.
bool isUtf8(const std::string &text)
{
    return qs(text).toUtf8() == QByteArray::fromRawData(text.data(), int(text.size()));
}

} // namespace

// Gives a number from 0 to ShardCount - 1. The id "a" hashes to 0xE40C292C, whose remainder by 16
// is 12. A change to the hash or to ShardCount moves clients to other shards, so engines and
// service must change together.
int shardOf(const QString &clientId)
{
    // FNV-1a of the UTF-8 bytes: the same on every platform and in every
    // program that computes it.
    quint32 hash = 2166136261u;
    for (const char byte : clientId.toUtf8()) {
        // The cast keeps a byte above 127 from being sign-extended where char is signed, which
        // would give another hash there.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    // The remainder is taken while the hash is still unsigned; converting to int first could make
    // it negative.
    return int(hash % ShardCount);
}

// For "a" this is lumo/v1/service/12/a. The id goes in unescaped: a slash in it would add a topic
// level, and clientIdOfServiceTopic would refuse the result.
QString serviceTopic(const QString &clientId)
{
    return ServicePrefix + QString::number(shardOf(clientId)) + QLatin1Char('/') + clientId;
}

QString serviceTopicFilter()
{
    // Each plus matches exactly one level, so this filter does not match the topics without a
    // shard, which have one level less.
    return ServicePrefix + QStringLiteral("+/+");
}

QString shardTopicFilter(int shard)
{
    return ServicePrefix + QString::number(shard) + QStringLiteral("/+");
}

QString unshardedServiceTopicFilter()
{
    // A single level after the prefix, so sharded topics do not match and the two subscriptions
    // never overlap.
    return ServicePrefix + QLatin1Char('+');
}

QString clientTopic(const QString &clientId)
{
    return TopicRoot + QStringLiteral("client/") + clientId;
}

// Inverse of serviceTopic that also takes the form without a shard: lumo/v1/service/12/a and
// lumo/v1/service/a both give "a", while lumo/v1/service/3/a gives an empty string because "a"
// belongs to shard 12.
QString clientIdOfServiceTopic(const QString &topic)
{
    if (!topic.startsWith(ServicePrefix))
        return QString();
    const QString rest = topic.mid(ServicePrefix.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    // Without a further slash the rest is the id itself; it is empty when the topic ends right
    // after the prefix, so callers need to test for empty here too.
    if (slash < 0)
        return rest;
    const QString shard = rest.left(slash);
    const QString id = rest.mid(slash + 1);
    // The shard is compared as text, so only the exact spelling that serviceTopic writes passes:
    // "012" is refused although it has the same value as "12".
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || shard != QString::number(shardOf(id)))
        return QString();
    return id;
}

// Lies beside the service and client branches, so none of the service filters match it.
QString statusTopic()
{
    return TopicRoot + QStringLiteral("status");
}

bool isGroupKind(WireKind kind)
{
    return kind == WireKind::GroupChat || kind == WireKind::GroupRpc || kind == WireKind::GroupPaint;
}

QString kindName(WireKind kind)
{
    // Without a default case the compiler can warn when a new kind has no name. The return after
    // the switch serves only values outside the enumeration.
    switch (kind) {
    case WireKind::UserChat:
        return QStringLiteral("userChat");
    case WireKind::GroupChat:
        return QStringLiteral("groupChat");
    case WireKind::UserRpc:
        return QStringLiteral("userRpc");
    case WireKind::GroupRpc:
        return QStringLiteral("groupRpc");
    case WireKind::GroupPaint:
        return QStringLiteral("groupPaint");
    }
    return QString();
}

// Searches through kindName, so the names are spelt in one place. A new kind must also be added to
// this list, or its name is written but never recognised. The match is exact, including case.
std::optional<WireKind> kindFromName(const QString &name)
{
    for (WireKind kind : {WireKind::UserChat, WireKind::GroupChat, WireKind::UserRpc, WireKind::GroupRpc,
                          WireKind::GroupPaint}) {
        if (kindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// FieldReader

FieldReader::FieldReader(const QJsonObject &object, int maxTextBytes)
    : m_object(object)
    , m_maxTextBytes(maxTextBytes)
{
}

// Gives Undefined only for a missing key. An explicit JSON null is a value of its own type, so the
// typed readers treat it as a wrong type and fail. The reader holds a reference, so the object
// must outlive it.
QJsonValue FieldReader::field(const char *key)
{
    return m_object.value(QLatin1String(key));
}

// Applies no length limit; text() and content() add theirs. A missing and a wrongly typed field
// both give a null string, and only ok() tells them apart.
QString FieldReader::qtext(const char *key)
{
    const QJsonValue value = field(key);
    if (value.isUndefined())
        return QString();
    if (!value.isString()) {
        fail();
        return QString();
    }
    return value.toString();
}

std::string FieldReader::text(const char *key)
{
    const QByteArray bytes = qtext(key).toUtf8();
    // The limit counts UTF-8 bytes, not characters, so an accented letter such as é counts as two.
    // A text of exactly the limit still passes.
    if (bytes.size() > m_maxTextBytes) {
        fail();
        return std::string();
    }
    return bytes.toStdString();
}

// A missing field gives 0 without failing; 1.5, "5" and null give 0 and fail, while 1e3 reads as
// 1000.
qint64 FieldReader::int64(const char *key)
{
    const QJsonValue value = field(key);
    if (value.isUndefined())
        return 0;
    const double number = value.toDouble();
    // Integral and exactly representable, as JSON numbers of 53 bits are;
    // the range is checked first, as converting a double beyond qint64 is
    // undefined.
    constexpr double Exact = 9007199254740992.0; // 2^53
    if (!value.isDouble() || !(number <= Exact && number >= -Exact) || number != std::trunc(number)) {
        fail();
        return 0;
    }
    return qint64(number);
}

int FieldReader::integer(const char *key, int fallback)
{
    // Tested here because int64() would turn a missing field into 0 and lose the fallback.
    if (field(key).isUndefined())
        return fallback;
    const qint64 number = int64(key);
    // 3000000000 fits int64() but not int, so the reader fails and the fallback is returned. A
    // wrongly typed field instead yields the 0 of int64(), with the reader already failed.
    if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min()) {
        fail();
        return fallback;
    }
    return int(number);
}

bool FieldReader::flag(const char *key)
{
    const QJsonValue value = field(key);
    if (value.isUndefined())
        return false;
    // Numbers are not taken as booleans: 0 and 1 fail the reader and read as false.
    if (!value.isBool())
        fail();
    return value.toBool();
}

// Missing and wrongly typed both give an empty object, but only the latter fails the reader;
// array() works the same way.
QJsonObject FieldReader::object(const char *key)
{
    const QJsonValue value = field(key);
    if (!value.isUndefined() && !value.isObject())
        fail();
    return value.toObject();
}

QJsonArray FieldReader::array(const char *key)
{
    const QJsonValue value = field(key);
    if (!value.isUndefined() && !value.isArray())
        fail();
    return value.toArray();
}

// The key that is present decides the form, and dataKey wins when both are there. The result is
// raw bytes that need not be UTF-8 when they came from base64.
std::string FieldReader::content(const char *textKey, const char *dataKey)
{
    if (!field(dataKey).isUndefined()) {
        const QByteArray encoded = qtext(dataKey).toLatin1();
        // The size is estimated from the encoded length, so an oversized payload is refused before
        // it is decoded. Four characters count as three bytes, padding included: 8 characters
        // count as 6.
        if (encoded.size() / 4 * 3 > m_maxTextBytes) {
            fail();
            return std::string();
        }
        // With this option a character outside the base64 alphabet is an error; by default Qt
        // would skip it and return altered bytes.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail();
        return decoded.decoded.toStdString();
    }
    return text(textKey);
}

// Writes exactly one of the two keys, which is how FieldReader::content tells the forms apart.
// Bytes flagged binary go out as base64 even when they are valid UTF-8; a lone 0xFF byte not
// flagged binary also becomes base64, "/w==", so it arrives unchanged.
void writeContent(QJsonObject &object, const std::string &content, bool binary, const char *textKey,
                  const char *dataKey)
{
    if (!binary && isUtf8(content)) {
        object.insert(QLatin1String(textKey), qs(content));
        return;
    }
    const QByteArray bytes = QByteArray::fromRawData(content.data(), int(content.size()));
    object.insert(QLatin1String(dataKey), QString::fromLatin1(bytes.toBase64()));
}

// ---------------------------------------------------------------------------
// Records

QJsonObject toJson(const LoginUserInfo &r)
{
    return QJsonObject{
        {QStringLiteral("appName"), qs(r.appName)},   {QStringLiteral("orgCode"), qs(r.orgCode)},
        {QStringLiteral("userId"), qs(r.userId)},     {QStringLiteral("loginId"), qs(r.loginId)},
        {QStringLiteral("userName"), qs(r.userName)}, {QStringLiteral("field6"), qs(r.field6)},
        {QStringLiteral("field7"), qs(r.field7)},     {QStringLiteral("field8"), qs(r.field8)},
        {QStringLiteral("deviceId"), qs(r.deviceId)}, {QStringLiteral("deviceType"), qs(r.deviceType)},
        {QStringLiteral("clientType"), r.clientType}, {QStringLiteral("field12"), double(r.field12)},
        {QStringLiteral("field13"), r.field13},       {QStringLiteral("field14"), r.field14},
        {QStringLiteral("logoutReason"), r.logoutReason},
    };
}

// Keys missing from the object leave empty texts, zeros and false, except clientType, which
// becomes 1. The signature, shared by the other record readers, is the one listFromJson takes as
// its read argument.
LoginUserInfo loginFromJson(FieldReader &f)
{
    LoginUserInfo r;
    r.appName = f.text("appName");
    r.orgCode = f.text("orgCode");
    r.userId = f.text("userId");
    r.loginId = f.text("loginId");
    r.userName = f.text("userName");
    r.field6 = f.text("field6");
    r.field7 = f.text("field7");
    r.field8 = f.text("field8");
    r.deviceId = f.text("deviceId");
    r.deviceType = f.text("deviceType");
    r.clientType = f.integer("clientType", 1);
    r.field12 = f.int64("field12");
    r.field13 = f.flag("field13");
    r.field14 = f.flag("field14");
    r.logoutReason = f.integer("logoutReason");
    return r;
}

// field10 travels as a double, exact up to 2^53 in magnitude, which is also the largest value
// int64() accepts on the way back. The same holds for the other fields converted to double in
// these records.
QJsonObject toJson(const GroupUserInfo &r)
{
    return QJsonObject{
        {QStringLiteral("userId"), qs(r.userId)},   {QStringLiteral("field2"), qs(r.field2)},
        {QStringLiteral("loginId"), qs(r.loginId)}, {QStringLiteral("field4"), qs(r.field4)},
        {QStringLiteral("field5"), qs(r.field5)},   {QStringLiteral("extInfo"), qs(r.extInfo)},
        {QStringLiteral("field7"), qs(r.field7)},   {QStringLiteral("field8"), qs(r.field8)},
        {QStringLiteral("field9"), r.field9},       {QStringLiteral("field10"), double(r.field10)},
    };
}

GroupUserInfo memberFromJson(FieldReader &f)
{
    GroupUserInfo r;
    r.userId = f.text("userId");
    r.field2 = f.text("field2");
    r.loginId = f.text("loginId");
    r.field4 = f.text("field4");
    r.field5 = f.text("field5");
    r.extInfo = f.text("extInfo");
    r.field7 = f.text("field7");
    r.field8 = f.text("field8");
    // A member without this key gets 1, not the usual 0.
    r.field9 = f.integer("field9", 1);
    r.field10 = f.int64("field10");
    return r;
}

QJsonObject toJson(const MsgInfo &r)
{
    QJsonObject object{
        {QStringLiteral("sender"), qs(r.sender)},         {QStringLiteral("field2"), qs(r.field2)},
        {QStringLiteral("field3"), r.field3},             {QStringLiteral("receiver"), qs(r.receiver)},
        {QStringLiteral("field5"), qs(r.field5)},         {QStringLiteral("field6"), r.field6},
        {QStringLiteral("senderName"), qs(r.senderName)}, {QStringLiteral("msgId"), qs(r.msgId)},
        {QStringLiteral("type"), r.type},                 {QStringLiteral("field11"), r.field11},
        {QStringLiteral("binary"), r.binary},             {QStringLiteral("createTime"), double(r.createTime)},
        {QStringLiteral("removeTime"), double(r.removeTime)}, {QStringLiteral("field15"), r.field15},
    };
    // Added after the initialiser because the key itself depends on the content.
    writeContent(object, r.content, r.binary, "content", "data");
    return object;
}

MsgInfo msgFromJson(FieldReader &f)
{
    MsgInfo r;
    r.sender = f.text("sender");
    r.field2 = f.text("field2");
    r.field3 = f.integer("field3");
    r.receiver = f.text("receiver");
    r.field5 = f.text("field5");
    r.field6 = f.integer("field6");
    r.senderName = f.text("senderName");
    r.msgId = f.text("msgId");
    // Read without regard to the binary flag: a message that is not valid UTF-8 travels under
    // "data" with binary still false, and both come back as they were sent.
    r.content = f.content("content", "data");
    r.type = f.integer("type");
    r.field11 = f.integer("field11");
    r.binary = f.flag("binary");
    r.createTime = f.int64("createTime");
    r.removeTime = f.int64("removeTime");
    r.field15 = f.integer("field15");
    return r;
}

QJsonObject toJson(const JoinRoomInfo &r)
{
    return QJsonObject{
        {QStringLiteral("roomId"), qs(r.roomId)},     {QStringLiteral("userInfo"), qs(r.userInfo)},
        {QStringLiteral("loginId"), qs(r.loginId)},   {QStringLiteral("role"), r.role},
        {QStringLiteral("isGroup"), r.isGroup},       {QStringLiteral("field6"), qs(r.field6)},
        {QStringLiteral("field7"), r.field7},         {QStringLiteral("field8"), r.field8},
        {QStringLiteral("field9"), qs(r.field9)},     {QStringLiteral("userName"), qs(r.userName)},
        {QStringLiteral("extra"), qs(r.extra)},
    };
}

JoinRoomInfo joinFromJson(FieldReader &f)
{
    JoinRoomInfo r;
    r.roomId = f.text("roomId");
    r.userInfo = f.text("userInfo");
    r.loginId = f.text("loginId");
    // A missing role reads as 1, whereas an explicit 0 is kept.
    r.role = f.integer("role", 1);
    r.isGroup = f.flag("isGroup");
    r.field6 = f.text("field6");
    r.field7 = f.flag("field7");
    r.field8 = f.flag("field8");
    r.field9 = f.text("field9");
    r.userName = f.text("userName");
    r.extra = f.text("extra");
    return r;
}

QJsonObject toJson(const GroupListRequest &r)
{
    return QJsonObject{
        {QStringLiteral("field1"), qs(r.field1)},         {QStringLiteral("field2"), qs(r.field2)},
        {QStringLiteral("userId"), qs(r.userId)},         {QStringLiteral("field4"), qs(r.field4)},
        {QStringLiteral("field5"), double(r.field5)},     {QStringLiteral("field6"), double(r.field6)},
        {QStringLiteral("field7"), double(r.field7)},     {QStringLiteral("field8"), r.field8},
        {QStringLiteral("deviceId"), qs(r.deviceId)},     {QStringLiteral("field10"), r.field10},
    };
}

GroupListRequest groupRequestFromJson(FieldReader &f)
{
    GroupListRequest r;
    r.field1 = f.text("field1");
    r.field2 = f.text("field2");
    r.userId = f.text("userId");
    r.field4 = f.text("field4");
    r.field5 = f.int64("field5");
    r.field6 = f.int64("field6");
    r.field7 = f.int64("field7");
    r.field8 = f.flag("field8");
    r.deviceId = f.text("deviceId");
    r.field10 = f.integer("field10");
    return r;
}

QJsonObject toJson(const GroupInfo &r)
{
    return QJsonObject{
        {QStringLiteral("groupId"), qs(r.groupId)}, {QStringLiteral("groupName"), qs(r.groupName)},
        {QStringLiteral("extInfo"), qs(r.extInfo)}, {QStringLiteral("memberCount"), r.memberCount},
        {QStringLiteral("type"), r.type},
    };
}

GroupInfo groupFromJson(FieldReader &f)
{
    GroupInfo r;
    r.groupId = f.text("groupId");
    r.groupName = f.text("groupName");
    r.extInfo = f.text("extInfo");
    r.memberCount = f.integer("memberCount");
    r.type = f.integer("type");
    return r;
}

QJsonObject toJson(const MsgDeleteRequest &r)
{
    return QJsonObject{
        {QStringLiteral("field1"), qs(r.field1)},       {QStringLiteral("roomId"), qs(r.roomId)},
        {QStringLiteral("field3"), qs(r.field3)},       {QStringLiteral("targetType"), r.targetType},
        {QStringLiteral("type"), r.type},               {QStringLiteral("deleteWay"), r.deleteWay},
        {QStringLiteral("deleteType"), r.deleteType},   {QStringLiteral("startTime"), double(r.startTime)},
        {QStringLiteral("endTime"), double(r.endTime)}, {QStringLiteral("field10"), r.field10},
    };
}

MsgDeleteRequest deleteFromJson(FieldReader &f)
{
    MsgDeleteRequest r;
    r.field1 = f.text("field1");
    r.roomId = f.text("roomId");
    r.field3 = f.text("field3");
    // Defaults to 1 when missing, unlike the type, deleteWay and deleteType fields that follow,
    // which default to 0.
    r.targetType = f.integer("targetType", 1);
    r.type = f.integer("type");
    r.deleteWay = f.integer("deleteWay");
    r.deleteType = f.integer("deleteType");
    r.startTime = f.int64("startTime");
    r.endTime = f.int64("endTime");
    r.field10 = f.integer("field10");
    return r;
}

QByteArray encode(const QJsonObject &object)
{
    return LumoMqtt::compactJson(object);
}

// Empty or malformed input gives nothing, and so does valid JSON whose top level is not an object,
// such as [1]. Fields are not checked here; that is left to FieldReader.
std::optional<QJsonObject> decode(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace net
} // namespace rtc
