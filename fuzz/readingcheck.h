#ifndef READINGCHECK_H
#define READINGCHECK_H

// The library's fast readings of a broker message against its reference
// reading: QJsonDocument level by level, as the envelope, its data members
// and the records nested in them are read by definition. Every fast reader
// must give exactly what the reference gives, or hand the text over to
// QJsonDocument. Used by the reader tests, by the fuzz targets of the
// receive path and by the replay of the kept fuzz inputs.

#include "envelopereader.h"
#include "jsonvariant.h"
#include "mqttprotocol.h"
#include "nestedrecords.h"
#include "nesteddata.h"
#include "receivedmessage.h"
#include "sdkmsg.h"
#include "sdkrpc.h"
#include "sdkuser.h"
#include "utf8text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringList>

#include <optional>

namespace ReadingCheck {

// What the readers give of one envelope; texts keep their null state.
struct Envelope
{
    QString id, platform, source, type, action, sender;
    QByteArray data;
};

inline Envelope envelopeOf(const MqttProtocol &envelope)
{
    return { envelope.id(),     envelope.platform(), envelope.source(), envelope.type(),
             envelope.action(), envelope.sender(),   envelope.data() };
}

// The payload's text up to its first zero byte, decoded, then parsed:
// MqttProtocol::fromJson of the text a broker client hands out. Nothing for
// a text that does not parse.
inline std::optional<Envelope> referenceEnvelope(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(LumoMqtt::utf8UpToZero(payload).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    const QJsonValue data = object.value(QLatin1String("data"));
    return Envelope { text("id"),     text("platform"), text("source"), text("type"),
                      text("action"), text("sender"),   data.isString() ? data.toString().toUtf8() : QByteArray() };
}

// A data member as MqttProtocol::value(key).toString() reads it.
inline QString referenceMember(const QByteArray &data, const QString &key)
{
    return LumoMqtt::variantOfJson(QJsonDocument::fromJson(data).object().value(key)).toString();
}

// A user record's text read member by member from one QJsonDocument parse.
inline Sdk::User referenceUser(const QString &text)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    if (error.error != QJsonParseError::NoError)
        return Sdk::User();
    const auto flag = [&object](const char *key) { return object.value(QLatin1String(key)).toBool(); };
    Sdk::User user(object.value(QLatin1String("userId")).toString(),
                   object.value(QLatin1String("role")).toString().toInt(nullptr, 10),
                   object.value(QLatin1String("name")).toString(), flag("video"), flag("audio"), flag("muteVideo"),
                   flag("muteAudio"), flag("privilege"), flag("hand"), flag("stage"));
    user.setHeadImg(object.value(QLatin1String("headImg")).toString());
    return user;
}

// Collects the differences, each named by the reading and the field.
class Differences
{
public:
    QStringList list;

    void text(const QString &where, const QString &fast, const QString &reference)
    {
        if (fast != reference || fast.isNull() != reference.isNull())
            add(where, quoted(fast), quoted(reference));
    }
    void bytes(const QString &where, const QByteArray &fast, const QByteArray &reference)
    {
        if (fast != reference)
            add(where, QString::fromLatin1(fast.left(64).toHex()), QString::fromLatin1(reference.left(64).toHex()));
    }
    template <typename Number>
    void number(const QString &where, Number fast, Number reference)
    {
        if (fast != reference)
            add(where, QString::number(fast), QString::number(reference));
    }

    // Without the data, for a reading of the header only.
    void header(const QString &where, const Envelope &fast, const Envelope &reference, bool withId = true)
    {
        if (withId)
            text(where + QLatin1String(" id"), fast.id, reference.id);
        text(where + QLatin1String(" platform"), fast.platform, reference.platform);
        text(where + QLatin1String(" source"), fast.source, reference.source);
        text(where + QLatin1String(" type"), fast.type, reference.type);
        text(where + QLatin1String(" action"), fast.action, reference.action);
        text(where + QLatin1String(" sender"), fast.sender, reference.sender);
    }
    void envelope(const QString &where, const Envelope &fast, const Envelope &reference, bool withId = true)
    {
        header(where, fast, reference, withId);
        bytes(where + QLatin1String(" data"), fast.data, reference.data);
    }
    void msg(const QString &where, const Sdk::Msg &fast, const Sdk::Msg &reference)
    {
        text(where + QLatin1String(" sender"), fast.sender(), reference.sender());
        text(where + QLatin1String(" receiver"), fast.receiver(), reference.receiver());
        text(where + QLatin1String(" senderName"), fast.senderName(), reference.senderName());
        text(where + QLatin1String(" content"), fast.content(), reference.content());
        number(where + QLatin1String(" type"), fast.type(), reference.type());
        number(where + QLatin1String(" createTime"), fast.createTime(), reference.createTime());
        number(where + QLatin1String(" removeTime"), fast.removeTime(), reference.removeTime());
    }
    void rpc(const QString &where, const Sdk::Rpc &fast, const Sdk::Rpc &reference)
    {
        number(where + QLatin1String(" type"), fast.type(), reference.type());
        text(where + QLatin1String(" id"), fast.id(), reference.id());
        text(where + QLatin1String(" sender"), fast.sender(), reference.sender());
        text(where + QLatin1String(" receiver"), fast.receiver(), reference.receiver());
        text(where + QLatin1String(" data"), fast.data(), reference.data());
    }
    void user(const QString &where, const Sdk::User &fast, const Sdk::User &reference)
    {
        text(where + QLatin1String(" userId"), fast.userId(), reference.userId());
        text(where + QLatin1String(" userName"), fast.userName(), reference.userName());
        text(where + QLatin1String(" headImg"), fast.headImg(), reference.headImg());
        number(where + QLatin1String(" role"), fast.role(), reference.role());
        const auto flags = [](const Sdk::User &u) {
            return QString::asprintf("%d%d%d%d%d%d%d", u.video(), u.audio(), u.videoMute(), u.audioMute(),
                                     u.privilege(), u.hand(), u.stage());
        };
        text(where + QLatin1String(" flags"), flags(fast), flags(reference));
    }

private:
    static QString quoted(const QString &text)
    {
        if (text.isNull())
            return QStringLiteral("null");
        QString codes;
        for (const QChar c : text.left(24))
            codes += QString::asprintf(c.unicode() < 0x80 && c.isPrint() ? "%c" : "\\u%04x", c.unicode());
        return QLatin1Char('"') + codes + (text.size() > 24 ? QLatin1String("...\"") : QLatin1String("\""));
    }
    void add(const QString &where, const QString &fast, const QString &reference)
    {
        list.append(where + QLatin1String(": ") + fast + QLatin1String(" instead of ") + reference);
    }
};

// The reference reading of one nested record's text as each record kind.
inline void compareEntry(Differences *out, const QString &where, const LumoMqtt::JsonMembers &fast,
                         const QString &text)
{
    out->msg(where + QLatin1String(" msg"), LumoSdk::msgFromMembers(fast), Sdk::Msg::fromJson(text));
    out->rpc(where + QLatin1String(" rpc"), LumoSdk::rpcFromMembers(fast), Sdk::Rpc::fromJson(text));
}

// The data's kept members of one reading against the data read whole.
inline void compareDataMembers(Differences *out, const QString &where, const LumoMqtt::NestedData &fast,
                               const QJsonObject &object, const QByteArray &data,
                               const LumoMqtt::NestedReading &reading)
{
    for (const QString &key : reading.dataMembers) {
        out->text(where + QLatin1Char(' ') + key, fast.data.toString(key), referenceMember(data, key));
        out->number(where + QLatin1Char(' ') + key + QLatin1String(" as number"), fast.data.toInt(key),
                    LumoMqtt::variantOfJson(object.value(key)).toInt());
        int fastCount = -1;
        int count = -1;
        out->number(where + QLatin1Char(' ') + key + QLatin1String(" as count"),
                    int(fast.data.readCount(key, &fastCount)), int(LumoMqtt::readCountOf(object.value(key), &count)));
        out->number(where + QLatin1Char(' ') + key + QLatin1String(" count"), fastCount, count);
    }
}

// The length of a list read by one reading, and the count of entries built
// of it (none past the limit), against the list read whole.
inline void compareListLength(Differences *out, const QString &where, std::size_t textCount, std::size_t built,
                              const QJsonArray &list, const LumoMqtt::NestedReading &reading)
{
    out->number(where + QLatin1String(" length"), qsizetype(textCount), qsizetype(list.size()));
    const qsizetype expected = qsizetype(textCount) <= qsizetype(reading.maxTexts) ? list.size() : 0;
    out->number(where + QLatin1String(" entries"), qsizetype(built), expected);
}

// One reading of the data as the sessions make it, in each fast reader
// that takes it, against the data's members read whole.
inline void compareNested(Differences *out, const QString &name, const std::optional<LumoMqtt::NestedData> &fast,
                          const QByteArray &data, const LumoMqtt::NestedReading &reading)
{
    if (!fast)
        return; // the session reads it through EnvelopeData then
    const QString where = name + QLatin1Char(' ') + reading.member;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    compareDataMembers(out, where, *fast, object, data, reading);
    if (reading.nesting == LumoMqtt::Nesting::Text)
        compareEntry(out, where, fast->nested.front(), referenceMember(data, reading.member));
}

// The user records of the data read by their own reader (Sdk::User::
// fromJson): its "user" member, a record's text or a list of them.
inline void compareUsers(Differences *out, const QByteArray &data)
{
    const QJsonValue users = QJsonDocument::fromJson(data).object().value(QLatin1String("user"));
    const QJsonArray list = users.isArray() ? users.toArray() : QJsonArray { users };
    for (const QJsonValue &user : list) {
        if (user.isString())
            out->user(QStringLiteral("user"), Sdk::User::fromJson(user.toString()), referenceUser(user.toString()));
    }
}

// A list read text by text (readNestedTexts), each text as every record
// kind, against the data read whole.
template <typename Read>
void compareTexts(Differences *out, const QString &name, Read read, const QByteArray &data,
                  const LumoMqtt::NestedReading &reading)
{
    QList<QByteArray> texts;
    const std::optional<LumoMqtt::NestedData> fast = read([&texts](const QByteArray &text) { texts.append(text); });
    if (!fast)
        return;
    const QString where = name + QLatin1String(" texts ") + reading.member;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    compareDataMembers(out, where, *fast, object, data, reading);
    const QJsonArray list = object.value(reading.member).toArray();
    compareListLength(out, where, fast->textCount, std::size_t(texts.size()), list, reading);
    for (int i = 0; i < texts.size() && i < list.size(); ++i) {
        const QString at = where + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        const QString reference = list.at(i).toString();
        out->msg(at + QLatin1String(" msg"), LumoSdk::msgFromUtf8(texts.at(i)), Sdk::Msg::fromJson(reference));
        out->rpc(at + QLatin1String(" rpc"), LumoSdk::rpcFromUtf8(texts.at(i)), Sdk::Rpc::fromJson(reference));
        out->user(at + QLatin1String(" user"), LumoSdk::userFromUtf8(texts.at(i)), referenceUser(reference));
    }
}

// The readings that the sessions make of device data (DeviceReadings),
// with list limits small enough for fuzzed lists to cross them.
inline QList<LumoMqtt::NestedReading> sessionReadings()
{
    using LumoMqtt::Nesting;
    const QStringList historyMembers { QStringLiteral("code"),  QStringLiteral("error"),  QStringLiteral("msgid"),
                                       QStringLiteral("uuid"),  QStringLiteral("roomid"), QStringLiteral("count") };
    const QStringList room { QStringLiteral("roomid") };
    return {
        { QStringLiteral("msg"), Nesting::Text, 1, room },
        { QStringLiteral("rpc"), Nesting::Text, 1, room },
        { QStringLiteral("msg"), Nesting::List, 3, historyMembers },
        { QStringLiteral("rpc"), Nesting::List, 3, historyMembers },
        { QStringLiteral("user"), Nesting::List, 3, room },
        { QString(), Nesting::None, 0, room },
    };
}

// Every fast reading of `payload` against the reference reading: empty
// when they all agree.
inline QStringList differences(const QByteArray &payload)
{
    Differences out;
    const std::optional<Envelope> reference = referenceEnvelope(payload);
    // A text that does not parse reads as a default envelope, whose id is
    // the time of reading.
    const Envelope expected = reference ? *reference : envelopeOf(MqttProtocol());
    const bool withId = reference.has_value();

    out.envelope(QStringLiteral("parseEnvelope"), envelopeOf(LumoMqtt::parseEnvelope(payload)), expected, withId);
    out.envelope(QStringLiteral("fromJson"), envelopeOf(MqttProtocol::fromJson(LumoMqtt::utf8UpToZero(payload))),
                 expected, withId);
    LumoMqtt::ReceivedMessage message(QStringLiteral("lumo/remote/signal/reader"), payload);
    out.header(QStringLiteral("received header"), envelopeOf(message.header()), expected, withId);
    out.envelope(QStringLiteral("received envelope"), envelopeOf(message.envelope()), expected, withId);

    const int length = LumoMqtt::textLength(payload);
    int dataAt = -1;
    const std::optional<MqttProtocol> header = LumoMqtt::readEnvelope(payload.constData(), length, &dataAt);
    if (header) {
        out.header(QStringLiteral("in-place header"), envelopeOf(*header), expected);
        if (const std::optional<MqttProtocol> whole = LumoMqtt::withData(*header, payload.constData(), length, dataAt))
            out.envelope(QStringLiteral("in-place envelope"), envelopeOf(*whole), expected);
    }
    if (!reference)
        return out.list;

    for (const LumoMqtt::NestedReading &reading : sessionReadings()) {
        if (reading.nesting == LumoMqtt::Nesting::List) {
            using LumoMqtt::TextTaker;
            compareTexts(
                &out, QStringLiteral("from bytes"),
                [&](const TextTaker &take) { return LumoMqtt::readNestedTexts(reference->data, reading, take); },
                reference->data, reading);
            if (header)
                compareTexts(
                    &out, QStringLiteral("in place"),
                    [&](const TextTaker &take) {
                        return LumoMqtt::readNestedTexts(payload.constData(), length, dataAt, reading, take);
                    },
                    reference->data, reading);
            compareTexts(
                &out, QStringLiteral("received"),
                [&](const TextTaker &take) { return message.nestedTexts(reading, take); }, reference->data, reading);
            continue;
        }
        compareNested(&out, QStringLiteral("from bytes"), LumoMqtt::readNestedData(reference->data, reading),
                      reference->data, reading);
        if (header)
            compareNested(&out, QStringLiteral("in place"),
                          LumoMqtt::readNestedData(payload.constData(), length, dataAt, reading), reference->data,
                          reading);
        compareNested(&out, QStringLiteral("received"), message.nestedData(reading), reference->data, reading);
    }
    compareUsers(&out, reference->data);
    return out.list;
}

// A user record through Sdk::User's readers of its text and of its bytes
// (zero bytes included) against the reference.
inline QStringList userDifferences(const QByteArray &json)
{
    Differences out;
    const QString text = QString::fromUtf8(json.constData(), json.size());
    const Sdk::User reference = referenceUser(text);
    out.user(QStringLiteral("from text"), Sdk::User::fromJson(text), reference);
    out.user(QStringLiteral("from bytes"), Sdk::User::fromJson(json.toStdString()), reference);
    return out.list;
}

} // namespace ReadingCheck

#endif
