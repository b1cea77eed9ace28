#ifndef RTC_NET_WIRERECORDS_H
#define RTC_NET_WIRERECORDS_H

#include <rtc/rtctypes.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <list>
#include <optional>
#include <string>

// The wire format between networked engines and the classroom service
// (docs/classroom-wire.md): topics, the message kinds and the engine
// records as JSON objects. Shared by the engine and the service, so that
// both read and write exactly one form.
namespace rtc {
namespace net {

constexpr int WireVersion = 1;
// Requests one engine has sent and not yet had answered, at most; the
// broker's queue towards the service holds this many of every engine.
constexpr int MaxRequestsInFlight = 128;

// Requests of one client, and its will, go to serviceTopic(clientId), under
// the client's shard, so that instances of the service can each take some
// shards and still see every request of one client in order; its answers
// and events come on clientTopic(clientId).
constexpr int ShardCount = 16;
int shardOf(const QString &clientId);
QString serviceTopic(const QString &clientId);
// Every shard's requests.
QString serviceTopicFilter();
QString shardTopicFilter(int shard);
// Requests of engines that publish without a shard ("lumo/v1/service/ID"),
// which one instance alone still serves.
QString unshardedServiceTopicFilter();
QString clientTopic(const QString &clientId);
// The client id in a topic of serviceTopicFilter() or of
// unshardedServiceTopicFilter(), or empty (also when the shard is not the
// client's).
QString clientIdOfServiceTopic(const QString &topic);
// Retained: whether the service is up; its will says it went down.
QString statusTopic();

enum class WireKind { UserChat, GroupChat, UserRpc, GroupRpc, GroupPaint };
bool isGroupKind(WireKind kind);
QString kindName(WireKind kind);
std::optional<WireKind> kindFromName(const QString &name);

// Reads the fields of one JSON object. A field that is missing keeps its
// default; a field of the wrong type, or a text longer than the limit,
// marks the reader as failed.
class FieldReader
{
public:
    explicit FieldReader(const QJsonObject &object, int maxTextBytes = 1 << 20);

    bool ok() const { return m_ok; }
    std::string text(const char *key);
    QString qtext(const char *key);
    int integer(const char *key, int fallback = 0);
    qint64 int64(const char *key);
    bool flag(const char *key);
    QJsonObject object(const char *key);
    QJsonArray array(const char *key);
    // Text content ("text") or base64 bytes ("data").
    std::string content(const char *textKey, const char *dataKey);

private:
    QJsonValue field(const char *key);
    void fail() { m_ok = false; }

    const QJsonObject &m_object;
    int m_maxTextBytes;
    bool m_ok = true;
};

// Content travels as text when it is valid UTF-8 without being binary,
// otherwise as base64.
void writeContent(QJsonObject &object, const std::string &content, bool binary, const char *textKey,
                  const char *dataKey);

QJsonObject toJson(const LoginUserInfo &record);
QJsonObject toJson(const GroupUserInfo &record);
QJsonObject toJson(const MsgInfo &record);
QJsonObject toJson(const JoinRoomInfo &record);
QJsonObject toJson(const GroupListRequest &record);
QJsonObject toJson(const GroupInfo &record);
QJsonObject toJson(const MsgDeleteRequest &record);

LoginUserInfo loginFromJson(FieldReader &reader);
GroupUserInfo memberFromJson(FieldReader &reader);
MsgInfo msgFromJson(FieldReader &reader);
JoinRoomInfo joinFromJson(FieldReader &reader);
GroupListRequest groupRequestFromJson(FieldReader &reader);
GroupInfo groupFromJson(FieldReader &reader);
MsgDeleteRequest deleteFromJson(FieldReader &reader);

// A JSON array of records, read with a reader per element; nothing (and a
// failed outer reader) when an element is not an object or not readable.
template<typename Record>
std::optional<std::list<Record>> listFromJson(const QJsonArray &array, Record (*read)(FieldReader &))
{
    std::list<Record> records;
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject element = value.toObject();
        FieldReader reader(element);
        records.push_back(read(reader));
        if (!reader.ok())
            return std::nullopt;
    }
    return records;
}

template<typename Record>
QJsonArray listToJson(const std::list<Record> &records)
{
    QJsonArray array;
    for (const Record &record : records)
        array.append(toJson(record));
    return array;
}

QByteArray encode(const QJsonObject &object);
// The object of a JSON payload, or nothing when it is not one.
std::optional<QJsonObject> decode(const QByteArray &payload);

} // namespace net
} // namespace rtc

#endif
