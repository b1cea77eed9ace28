#ifndef FUZZENTRIES_H
#define FUZZENTRIES_H

// The entry points of the fuzz targets, shared by the libFuzzer executables
// (fuzz/fuzz_*.cpp) and by the regression test that replays the inputs kept
// under tests/fuzz-regressions/ and fuzz/corpus/ without libFuzzer.
//
// Each entry feeds one input to one parser of outside data and checks what
// must hold for any input: no crash (the sanitizers watch), a record that
// survives its own wire form unchanged, and for the sessions the state that
// no broker message may change. A broken check is reported through
// fuzzFailure(), which aborts unless a replaying test installed a handler.

#include "boardrecord.h"
#include "envelopedata.h"
#include "envelopereader.h"
#include "loginsession.h"
#include "msgsession.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttlimits.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "nestedrecords.h"
#include "nesteddata.h"
#include "paintrecord.h"
#include "readingcheck.h"
#include "recordconvert.h"
#include "rpcdispatcher.h"
#include "sdkmsg.h"
#include "sdkrpc.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace FuzzEntries {

using LumoMqtt::BoardRecord;
using LumoMqtt::PaintRecord;

using FailureHandler = std::function<void(const QString &what)>;

inline FailureHandler &failureHandler()
{
    static FailureHandler handler;
    return handler;
}

inline void fuzzFailure(const QString &what)
{
    if (failureHandler()) {
        failureHandler()(what);
        return;
    }
    std::fprintf(stderr, "fuzz check failed: %s\n", qPrintable(what));
    std::abort();
}

inline void require(bool holds, const char *what)
{
    if (!holds)
        fuzzFailure(QString::fromLatin1(what));
}

// Reads an input from the front; past its end every read gives 0 or empty.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    quint8 byte() { return atEnd() ? 0 : quint8(m_bytes.at(m_pos++)); }
    quint8 peek() const { return atEnd() ? 0 : quint8(m_bytes.at(m_pos)); }

    quint16 word()
    {
        const quint16 high = byte();
        return quint16(high << 8 | byte());
    }

    qint32 int32()
    {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return qint32(value);
    }

    QByteArray take(int count)
    {
        const QByteArray part = m_bytes.mid(m_pos, count);
        m_pos += part.size();
        return part;
    }

    // A piece whose length is the next byte.
    QByteArray shortPiece() { return take(byte()); }
    // A piece whose length is the next two bytes.
    QByteArray piece() { return take(word()); }

    QByteArray rest() { return take(m_bytes.size() - m_pos); }

private:
    QByteArray m_bytes;
    int m_pos = 0;
};

// ---------------------------------------------------------------------------
// Envelope and sender

// The data members that the device-path handlers read.
inline const QStringList &dataKeys()
{
    static const QStringList keys{"uuid", "roomid", "user", "msg", "rpc", "count", "code", "error",
                                  "status", "result", "msgid", "teachername"};
    return keys;
}

inline bool sameEnvelope(const MqttProtocol &a, const MqttProtocol &b)
{
    return a.id() == b.id() && a.platform() == b.platform() && a.source() == b.source() && a.type() == b.type()
        && a.action() == b.action() && a.sender() == b.sender() && a.data() == b.data();
}

inline MqttProtocol reparsed(const MqttProtocol &envelope)
{
    return MqttProtocol::fromJson(QString::fromUtf8(envelope.toString()));
}

// The differences of a fast reader from the reference reading, if any.
inline void requireNoDifference(const QStringList &differences)
{
    if (!differences.isEmpty())
        fuzzFailure(QStringLiteral("a fast reader differs from the reference reading: ")
                    + differences.join(QLatin1String("; ")));
}

inline void readsAsReference(const QByteArray &payload)
{
    requireNoDifference(ReadingCheck::differences(payload));
}

inline void mqttProtocol(const QByteArray &input)
{
    readsAsReference(input);
    const MqttProtocol envelope = MqttProtocol::fromJson(QString::fromUtf8(input));
    QStringList keys = dataKeys();
    keys += QJsonDocument::fromJson(envelope.data()).object().keys();
    for (const QString &key : qAsConst(keys)) {
        const QVariant member = envelope.value(key);
        (void)member.toString();
        (void)member.toInt();
    }
    const MqttProtocol second = reparsed(envelope);
    require(sameEnvelope(second, reparsed(second)), "envelope changes on its own wire form");
}

inline bool sameSender(const LumoMqtt::Sender &a, const LumoMqtt::Sender &b)
{
    return a.uuid() == b.uuid() && a.role() == b.role() && a.name() == b.name() && a.viaUrl() == b.viaUrl();
}

// Every byte of the input, zero bytes included, as the std::string overloads
// decode them (QString::fromUtf8 of a QByteArray stops at the first zero).
inline QString wholeText(const QByteArray &input)
{
    return QString::fromUtf8(input.constData(), input.size());
}

inline void mqttSender(const QByteArray &input)
{
    const LumoMqtt::Sender fromText = LumoMqtt::Sender::fromJson(wholeText(input));
    const LumoMqtt::Sender fromBytes = LumoMqtt::Sender::fromJson(input.toStdString());
    require(sameSender(fromText, fromBytes), "the two sender parsers disagree");
    const LumoMqtt::Sender second = LumoMqtt::Sender::fromJson(fromText.toJson());
    require(sameSender(second, LumoMqtt::Sender::fromJson(second.toJson())), "sender changes on its own wire form");
}

// ---------------------------------------------------------------------------
// Records

inline bool sameUser(const Sdk::User &a, const Sdk::User &b)
{
    return a.userId() == b.userId() && a.role() == b.role() && a.headImg() == b.headImg()
        && a.userName() == b.userName() && a.video() == b.video() && a.audio() == b.audio()
        && a.videoMute() == b.videoMute() && a.audioMute() == b.audioMute() && a.privilege() == b.privilege()
        && a.hand() == b.hand() && a.stage() == b.stage() && a.loginId() == b.loginId();
}

inline const QStringList &userKeys()
{
    static const QStringList keys{"userId", "role", "name", "video", "audio", "muteVideo",
                                  "muteAudio", "privilege", "hand", "stage", "headImg"};
    return keys;
}

// One variant of a type chosen by the input, with a value from the input.
inline QVariant variantFrom(Reader &in)
{
    switch (in.byte() % 12) {
    case 0:
        return QVariant();
    case 1:
        return QVariant(bool(in.byte() & 1));
    case 2:
        return QVariant(in.int32());
    case 3:
        return QVariant(quint32(in.int32()));
    case 4:
        return QVariant(qlonglong(in.int32()) * (qlonglong(1) << (in.byte() % 32)));
    case 5:
        return QVariant(double(in.int32()) / double(1 + in.byte()));
    case 6:
        return QVariant(QString::fromUtf8(in.shortPiece()));
    case 7:
        return QVariant(in.shortPiece());
    case 8:
        return QVariant(QString::fromUtf8(in.shortPiece()).split(QLatin1Char(',')));
    case 9:
        return QVariant(QVariantList{QString::fromUtf8(in.shortPiece()), in.int32()});
    case 10:
        return QVariant(QVariantMap{{QString::fromUtf8(in.shortPiece()), in.int32()}});
    default:
        return QVariant(QDateTime::fromMSecsSinceEpoch(in.int32()));
    }
}

// A variant map derived from the input: either the object of a JSON text
// (the first byte even), or the record's keys with values of any type.
inline QVariantMap variantMapFrom(const QByteArray &input)
{
    Reader in(input);
    if (in.byte() % 2 == 0)
        return QJsonDocument::fromJson(in.rest()).object().toVariantMap();
    QVariantMap map;
    const QStringList &keys = userKeys();
    while (!in.atEnd()) {
        const quint8 pick = in.byte();
        const QString key = pick < keys.size() * 16 ? keys.at(pick % keys.size()) : QString::fromUtf8(in.shortPiece());
        map.insert(key, variantFrom(in));
    }
    return map;
}

inline void user(const QByteArray &input)
{
    requireNoDifference(ReadingCheck::userDifferences(input));
    const Sdk::User fromText = Sdk::User::fromJson(wholeText(input));
    const Sdk::User second = Sdk::User::fromJson(fromText.toJson());
    require(sameUser(second, Sdk::User::fromJson(second.toJson())), "user changes on its own wire form");
    require(fromText.loginId().isEmpty(), "a parsed user has a login id");

    const Sdk::User fromMap = Sdk::User::fromVariantMap(variantMapFrom(input));
    require(sameUser(fromMap, Sdk::User::fromVariantMap(fromMap.toVariantMap())),
            "user changes on its own variant map");
}

inline bool sameMsg(const Sdk::Msg &a, const Sdk::Msg &b)
{
    return a.sender() == b.sender() && a.receiver() == b.receiver() && a.id() == b.id()
        && a.senderName() == b.senderName() && a.content() == b.content() && a.type() == b.type()
        && a.isBinary() == b.isBinary() && a.createTime() == b.createTime() && a.removeTime() == b.removeTime();
}

inline void msg(const QByteArray &input)
{
    const Sdk::Msg first = Sdk::Msg::fromJson(QString::fromUtf8(input));
    require(first.id().isEmpty() && !first.isBinary(), "a parsed message has an id or is binary");
    const Sdk::Msg second = Sdk::Msg::fromJson(QString::fromUtf8(first.toJson()));
    require(sameMsg(second, Sdk::Msg::fromJson(QString::fromUtf8(second.toJson()))),
            "message changes on its own wire form");
}

inline bool sameRpc(const Sdk::Rpc &a, const Sdk::Rpc &b)
{
    return a.type() == b.type() && a.timestamp() == b.timestamp() && a.sender() == b.sender()
        && a.receiver() == b.receiver() && a.id() == b.id() && a.data() == b.data() && a.binary() == b.binary();
}

inline QString rpcKey(Reader &in)
{
    static const QStringList known{"", "a", "type", "data", "id", "x"};
    const quint8 pick = in.byte();
    return pick < 128 ? known.at(pick % known.size()) : QString::fromUtf8(in.shortPiece());
}

// The input: a JSON text of one record (two-byte length), then payload
// operations (append of each value type, value, contains) on it.
inline void rpc(const QByteArray &input)
{
    Reader in(input);
    Sdk::Rpc record = Sdk::Rpc::fromJson(QString::fromUtf8(in.piece()));
    require(record.timestamp() == 0 && record.binary().isEmpty(), "a parsed rpc has a time stamp or bytes");
    const Sdk::Rpc second = Sdk::Rpc::fromJson(QString::fromUtf8(record.toJson()));
    require(sameRpc(second, Sdk::Rpc::fromJson(QString::fromUtf8(second.toJson()))), "rpc changes on its own wire form");

    while (!in.atEnd()) {
        const quint8 operation = in.byte() % 6;
        const QString key = rpcKey(in);
        switch (operation) {
        case 0: {
            const QString text = QString::fromUtf8(in.shortPiece());
            record.append(key, text);
            require(record.value(key).toString() == text, "appended text reads back differently");
            break;
        }
        case 1: {
            const int number = in.int32();
            record.append(key, number);
            require(record.value(key).toDouble() == double(number), "appended number reads back differently");
            break;
        }
        case 2: {
            const bool flag = in.byte() & 1;
            record.append(key, flag);
            require(record.value(key) == QVariant(flag), "appended flag reads back differently");
            break;
        }
        case 3: {
            const QByteArray text = in.shortPiece();
            record.append(key, text.constData());
            require(record.value(key).toString() == QString::fromUtf8(text.constData()),
                    "appended literal reads back differently");
            break;
        }
        case 4:
            (void)record.value(key).toString();
            break;
        default:
            require(record.contains(key) == record.value(key).isValid(), "contains and value disagree");
            break;
        }
    }
}

// Board and paint records must come out of their own bytes byte for byte.
inline void boardRecord(const QByteArray &input)
{
    const QByteArray bytes = BoardRecord::fromBytes(input).toBytes();
    require(BoardRecord::fromBytes(bytes).toBytes() == bytes, "board record changes on its own bytes");
}

inline void paintRecord(const QByteArray &input)
{
    const PaintRecord record = PaintRecord::fromBytes(input);
    const QByteArray bytes = record.toBytes();
    require(PaintRecord::fromBytes(bytes).toBytes() == bytes, "paint record changes on its own bytes");
    const Sdk::Rpc rpc = LumoSdk::rpcFromPaint(record);
    require(rpc.binary() == record.data && rpc.receiver().isEmpty() && rpc.id().isEmpty(),
            "paint rpc does not carry the record");
}

// ---------------------------------------------------------------------------
// Broker messages into the sessions

constexpr char SessionUser[] = "fuzz-self";
constexpr char OtherUser[] = "fuzz-other";
constexpr char SessionRoom[] = "fuzzroom";
constexpr int SessionRosterLimit = 256;
constexpr int SessionHistoryLimit = 64;
constexpr int SessionTextLimit = 64;
// Copies of a grown message delivered back to back.
constexpr int SessionBurst = 4;

inline Sdk::User sessionSelf()
{
    Sdk::User self(QString::fromLatin1(SessionUser), 1, QStringLiteral("Fuzz Teacher"), true, true, false, false,
                   false, false, false);
    self.setHeadImg(QStringLiteral("img://fuzz"));
    return self;
}

inline QString currentRoom()
{
    return QString::fromLatin1(SessionRoom) + QLatin1String("_video");
}

// Creates every session that listens to the broker, sets the local user
// and the device room, and subscribes `rpcSubscriber`'s `method` (taking one
// Sdk::Rpc) to the RPC types 0 and 1 so that dispatch reaches a receiver.
// Needs a QCoreApplication; call once per process.
inline void setUpSessions(QObject *rpcSubscriber, const char *method)
{
    SdkSession::initSdk(QStringLiteral("fuzz"), 0);
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    // The board relay calls the engine for each record: keep no log of it.
    rtc::loopback::setCallLogEnabled(false);
    SdkSession::getInstance()->setUseArm(true);
    // Small, so that grown messages cross them.
    MqttLimits limits;
    limits.setMaxRosterEntries(SessionRosterLimit);
    limits.setMaxHistoryEntries(SessionHistoryLimit);
    limits.setMaxUserTextBytes(SessionTextLimit);
    SdkSession::getInstance()->setMqttLimits(limits);

    LoginSession::getInstance();
    UserSession::getInstance();
    MsgSession::getInstance();
    RpcDispatcher::init();
    RpcDispatcher::subscribe(0, rpcSubscriber, method);
    RpcDispatcher::subscribe(1, rpcSubscriber, method);

    UserSession::getInstance()->setUser(sessionSelf());
    LoginSession::getInstance()->joinMqttRoom(QString::fromLatin1(SessionRoom), QString::fromLatin1(SessionUser),
                                              QVariantMap{{"teachername", "Fuzz Teacher"}});
    QCoreApplication::processEvents();
}

// The topic of one message: the first byte picks one of the topics the
// sessions listen on (for the local user), a near miss of one, or a topic
// text taken from the input.
inline QString topicFrom(Reader &in)
{
    using LumoMqtt::Topics::UserTopic;
    using LumoMqtt::Topics::userTopic;
    const QString self = QString::fromLatin1(SessionUser);
    const QString other = QString::fromLatin1(OtherUser);
    switch (in.byte() % 16) {
    case 0:
        return LumoMqtt::Topics::detection();
    case 1:
        return LumoMqtt::Topics::classTopic();
    case 2:
        return userTopic(UserTopic::Status, self);
    case 3:
        return userTopic(UserTopic::Signal, self);
    case 4:
        return userTopic(UserTopic::BoardIn, self);
    case 5:
        return userTopic(UserTopic::BoardOut, self);
    case 6:
        return userTopic(UserTopic::Command, self);
    case 7:
        return userTopic(UserTopic::Status, other);
    case 8:
        return userTopic(UserTopic::Signal, self) + QLatin1Char('/');
    case 9:
        return QString(LumoMqtt::TopicPrefix::Signal);
    case 10:
        return userTopic(UserTopic::Signal, other);
    case 11:
        return userTopic(UserTopic::BoardIn, other);
    case 12:
        return QString();
    case 13:
        return userTopic(UserTopic::Status, self).toUpper();
    case 14:
        return QString(LumoMqtt::TopicPrefix::Status) + QLatin1String("user/#");
    default:
        return QString::fromUtf8(in.shortPiece());
    }
}

// The upper bits of a message's topic byte: the broker's retain flag, a
// burst of copies of the payload grown past the session limits (its lists
// and its texts), and a request sent before the message that it may answer
// (a history request of the kind the payload size picks, or a join of the
// device room).
enum SessionFlag : quint8 { Retained = 0x10, Grown = 0x20, AskHistory = 0x40, AskJoin = 0x80 };

// Every text member of the object, and of the records nested in it as JSON
// texts, made longer than the text limit.
inline QJsonObject withLongTexts(QJsonObject object, int depth = 0)
{
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!member.value().isString())
            continue;
        const QString text = member.value().toString();
        const QJsonDocument nested = QJsonDocument::fromJson(text.toUtf8());
        if (nested.isObject() && depth < 2)
            member.value() = QString::fromUtf8(
                QJsonDocument(withLongTexts(nested.object(), depth + 1)).toJson(QJsonDocument::Compact));
        else
            member.value() = text + QString(SessionTextLimit + 1, QLatin1Char('w'));
    }
    return object;
}

// The payload with each list member ("user", "msg", "rpc") of its data
// repeated past the larger limit, and its texts past the text limit; a
// payload that is no envelope is kept.
inline QByteArray grown(const QByteArray &payload)
{
    const MqttProtocol envelope = MqttProtocol::fromJson(QString::fromUtf8(payload));
    const QJsonDocument parsed = QJsonDocument::fromJson(envelope.data());
    if (!parsed.isObject())
        return payload;
    QJsonObject data = withLongTexts(parsed.object());
    for (const char *key : {"user", "msg", "rpc"}) {
        const QJsonArray list = data.value(QLatin1String(key)).toArray();
        if (list.isEmpty())
            continue;
        QJsonArray longer;
        while (longer.size() <= SessionRosterLimit)
            longer.append(list.at(longer.size() % list.size()));
        data.insert(QLatin1String(key), longer);
    }
    MqttProtocol longerEnvelope(envelope.type(), envelope.action(), envelope.sender(),
                                QJsonDocument(data).toJson(QJsonDocument::Compact));
    longerEnvelope.setId(envelope.id());
    longerEnvelope.setPlatform(envelope.platform());
    longerEnvelope.setSource(envelope.source());
    return longerEnvelope.toString();
}

inline void askBefore(quint8 flags, int choice)
{
    if (flags & AskJoin)
        LoginSession::getInstance()->joinMqttRoom(QString::fromLatin1(SessionRoom), QString::fromLatin1(SessionUser),
                                                  QVariantMap());
    if (!(flags & AskHistory))
        return;
    MsgSession *msgs = MsgSession::getInstance();
    QString msgId;
    switch (choice % 4) {
    case 0:
        msgs->getChatMsgHistory(QString::fromLatin1(SessionUser), 0, 0, 0, 10, msgId, 0);
        break;
    case 1:
        msgs->getGroupMsgHistory(currentRoom(), 0, 0, 0, 10, msgId, 0);
        break;
    case 2:
        msgs->getUserRpcHistory(QString::fromLatin1(SessionUser), 0, 0, 0, msgId, 0, 10);
        break;
    default:
        msgs->getGroupRpcHistory(currentRoom(), 0, 0, 0, msgId, 0, 10);
        break;
    }
}

// Hands a message to the sessions as the broker client does, retain flag
// and all. (The payload limit is applied before that, in the client.)
inline void receive(const QString &topic, const QByteArray &payload, bool retained)
{
    static LumoMqtt::MqttSessionPrivate relay(MqttSession::getInstance());
    relay.onMessage(payload, topic, retained);
}

// The input: messages of (topic choice and flags, two-byte length, payload),
// delivered in order as the broker client would deliver them, on the owner
// thread.
inline void sessionMessages(const QByteArray &input)
{
    MqttSession *mqtt = MqttSession::getInstance();
    // A roster that starts afresh for every input: the device's join of the
    // local user clears it.
    const QJsonObject restart{{"roomid", currentRoom()}, {"user", sessionSelf().toJson()}};
    MqttProtocol join(LumoMqtt::Type::User, LumoMqtt::Action::Join, QString(),
                      QJsonDocument(restart).toJson(QJsonDocument::Compact));
    join.setSource(LumoMqtt::Source::Arm);
    Q_EMIT mqtt->receiveMsg(LumoMqtt::Topics::userTopic(LumoMqtt::Topics::UserTopic::Status,
                                                      QString::fromLatin1(SessionUser)),
                          join.toString());

    Reader in(input);
    while (!in.atEnd()) {
        const quint8 flags = in.peek() & 0xf0;
        const QString topic = topicFrom(in);
        const QByteArray payload = in.piece();
        askBefore(flags, payload.size());
        if (!(flags & Grown)) {
            readsAsReference(payload);
            receive(topic, payload, flags & Retained);
            continue;
        }
        const QByteArray longer = grown(payload);
        readsAsReference(longer);
        for (int copy = 0; copy < SessionBurst; ++copy)
            receive(topic, longer, flags & Retained);
    }
    QCoreApplication::sendPostedEvents();

    require(LoginSession::getInstance()->roomId() == currentRoom(), "a broker message changed the room");
    require(sameUser(UserSession::getInstance()->self(), sessionSelf()), "a broker message changed the own user");
}

} // namespace FuzzEntries

#endif
