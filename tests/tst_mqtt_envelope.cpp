/*
 * Checks how MQTT envelopes, the sender records and nested data inside them, and per-user topics
 * are written and read. The fast readers, which work on the received bytes, are held against
 * QJsonDocument: where they take a text they must give the same members, and where they do not
 * they must decline, so that the slower path reads it. Helpers turn envelopes from either path
 * into comparable objects or lists. Most tests are tables with one special input a row, many of
 * them malformed on purpose. The topic tests check which user ids are usable and that topics still
 * match after a broker has rewritten them.
 */
#include "compactjson.h"
#include "envelopedata.h"
#include "envelopereader.h"
#include "logcapture.h"
#include "nestedrecords.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "nesteddata.h"
#include "receivedmessage.h"
#include "sdkmsg.h"
#include "sdkrpc.h"
#include "usertopics.h"
#include "utf8text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using LumoMqtt::Sender;
using LumoMqtt::utf8UpToZero;

namespace {

// Text that is no JSON object comes back as an object holding that text, not as an empty one. Two
// broken inputs then do not compare equal by accident, and a failure shows what was there.
QJsonObject objectOf(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject { { QStringLiteral("not an object"), QString::fromUtf8(json) } };
    return document.object();
}

// The envelope with its nested sender and data texts parsed as well, so that
// two wire forms compare independently of member order.
QJsonObject expandedEnvelope(const QByteArray &wire)
{
    QJsonObject envelope = objectOf(wire);
    // A member that is already an object stays as it is and would compare equal to its text form
    // after this expansion. A test that cares about nesting as text has to check isString()
    // itself, as detectionRequestWireForm does.
    for (const QString &nested : { QStringLiteral("sender"), QStringLiteral("data") }) {
        if (envelope.value(nested).isString())
            envelope.insert(nested, objectOf(envelope.value(nested).toString().toUtf8()));
    }
    return envelope;
}

// The members as QJsonDocument reads them, for comparing the one-pass
// reader against: each member's text, null when it is missing or not a
// string, and the data's UTF-8 bytes.
QList<QByteArray> membersReadByQt(const QByteArray &text)
{
    QList<QByteArray> members;
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    // The same order as in membersOf(), since the two lists are compared place by place.
    for (const char *key : { "id", "platform", "source", "type", "action", "sender", "data" }) {
        const QJsonValue value = object.value(QLatin1String(key));
        members.append(value.isString() ? value.toString().toUtf8() : QByteArray());
    }
    return members;
}

// The readings of a chat's and an RPC's data, as the sessions make them.
LumoMqtt::NestedReading chatReading()
{
    // Asks for the record nested as text in "msg" and for the plain text member "roomid" beside
    // it. The record is then found first in NestedData::nested, the room in its data.
    return { QStringLiteral("msg"), LumoMqtt::Nesting::Text, 1, { QStringLiteral("roomid") } };
}

LumoMqtt::NestedReading rpcReading()
{
    return { QStringLiteral("rpc"), LumoMqtt::Nesting::Text, 1, { QStringLiteral("roomid") } };
}

QList<QByteArray> membersOf(const MqttProtocol &envelope)
{
    // The texts come as UTF-8 and the data as the bytes the envelope holds. A null text stays
    // null, so that a missing member can be told from an empty one.
    QList<QByteArray> members;
    for (const QString &text : { envelope.id(), envelope.platform(), envelope.source(), envelope.type(),
                                 envelope.action(), envelope.sender() })
        members.append(text.isNull() ? QByteArray() : text.toUtf8());
    members.append(envelope.data());
    return members;
}

} // namespace

class TestMqttEnvelope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultEnvelope();
    void detectionRequestWireForm();
    void roundTrip_data();
    void roundTrip();
    void leadingMarksSurviveTheWire();
    void wireFormAsCompactJson_data();
    void wireFormAsCompactJson();
    void parsing_data();
    void parsing();
    void unparseableEnvelopeIsLogged();
    void wireParsing_data();
    void wireParsing();
    void onePassReading_data();
    void onePassReading();
    void nestedReading_data();
    void nestedReading();
    void nestedRpcReading_data();
    void nestedRpcReading();
    void longPayloadReadInParts_data();
    void longPayloadReadInParts();
    void deliveryReadsItsOwnMessage();
    void dataValue_data();
    void dataValue();

    void senderWireForm();
    void senderParsing_data();
    void senderParsing();
    void senderEquality_data();
    void senderEquality();

    void userIds_data();
    void userIds();
    void usableIdsShareNoTopic();
    void receivedTopics_data();
    void receivedTopics();
    void deliveredForm();
    void userTopicTable();
};

void TestMqttEnvelope::defaultEnvelope()
{
    const MqttProtocol envelope;
    const QJsonObject wire = objectOf(envelope.toString());
    QCOMPARE(wire.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
    QCOMPARE(wire.value(QStringLiteral("source")).toString(), QStringLiteral("pc"));
    // Thirteen digits, as a time in milliseconds has, for example 1700000000000.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{13}$")).match(wire.value(QStringLiteral("id")).toString()).hasMatch());
    // QJsonObject gives an undefined value for a missing member, and isNull() is false for that.
    // So the member is written, with the value null.
    QVERIFY(wire.value(QStringLiteral("data")).isNull());
    QCOMPARE(wire.value(QStringLiteral("type")).toString(), QString());
    QCOMPARE(wire.value(QStringLiteral("sender")).toString(), QString());
    // toString() gives an empty text for a missing member too, so the checks of type and sender
    // alone would not notice one left out. The count does.
    QCOMPARE(wire.size(), 7);
    QVERIFY(!envelope.toString().contains(' '));
}

void TestMqttEnvelope::detectionRequestWireForm()
{
    const QByteArray expected = R"({"action":"ask","data":"{\"uuid\":\"u1\"}","id":"1700000000000",)"
                                R"("platform":"windows","sender":"{\"avatar\":\"\",\"name\":\"\",\"role\":0,\"uuid\":\"u1\"}",)"
                                R"("source":"pc","type":"detect"})";
    const QByteArray data = QJsonDocument(QJsonObject { { QStringLiteral("uuid"), QStringLiteral("u1") } })
                                .toJson(QJsonDocument::Compact);
    MqttProtocol envelope(LumoMqtt::Type::Detect, LumoMqtt::Action::Ask,
                          Sender(QStringLiteral("u1"), 0, QString(), QString()).toJson(), data);
    // Replaces the id made from the current time, which could not match the fixed expected text.
    envelope.setId(QStringLiteral("1700000000000"));

    const QByteArray wire = envelope.toString();
    // Compared as objects, since the order of members in the wire form is not part of the
    // agreement.
    QCOMPARE(expandedEnvelope(wire), expandedEnvelope(expected));
    // Nested as strings, never as objects.
    QVERIFY(objectOf(wire).value(QStringLiteral("sender")).isString());
    QVERIFY(objectOf(wire).value(QStringLiteral("data")).isString());
}

void TestMqttEnvelope::roundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QByteArray>("data");

    // Quotes, a line break and non-ASCII letters inside a text inside a text: each level adds its
    // own escaping, and reading has to take off exactly one.
    QTest::newRow("chat with nested texts")
        << QString(LumoMqtt::Type::Chat) << QString(LumoMqtt::Action::ReceiveGroup)
        << Sender(QStringLiteral("u\u00e9"), 3, QStringLiteral("Zo\u00eb \"Z\""), QStringLiteral("http://x/a.png")).toJson()
        << QByteArray(R"({"msg":"{\"text\":\"line\\nbreak \u00e9\"}","n":2})");
    QTest::newRow("no data") << QString(LumoMqtt::Type::Class) << QString(LumoMqtt::Action::End) << QString()
                             << QByteArray();
}

void TestMqttEnvelope::roundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, action);
    QFETCH(QString, sender);
    QFETCH(QByteArray, data);

    MqttProtocol sent(type, action, sender, data);
    // Values other than the defaults pc and windows. A reader that ignored these members and kept
    // the defaults would otherwise pass.
    sent.setSource(LumoMqtt::Source::Arm);
    sent.setPlatform(LumoMqtt::Platform::Linux);
    const MqttProtocol received = MqttProtocol::fromJson(QString::fromUtf8(sent.toString()));
    QCOMPARE(received.id(), sent.id());
    QCOMPARE(received.platform(), QStringLiteral("linux"));
    QCOMPARE(received.source(), QStringLiteral("arm"));
    QCOMPARE(received.type(), type);
    QCOMPARE(received.action(), action);
    QCOMPARE(received.sender(), sender);
    QCOMPARE(received.data(), data);
}

// The envelope's text is written straight from its members, byte for byte
// as compactJson writes the same object.
void TestMqttEnvelope::wireFormAsCompactJson_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");

    const QString controls = QString::fromUtf8("\x01\x08\x09\x0a\x0b\x0c\x0d\x1f \x7f \" \\ /");
    // Built one code unit at a time: a low surrogate before a high one, so that the two do not
    // form a pair, and a high one at the very end with nothing after it.
    QString loneSurrogates = QStringLiteral("a");
    loneSurrogates += QChar(0xDC00);
    loneSurrogates += QChar(0xD800);
    loneSurrogates += QStringLiteral("b");
    loneSurrogates += QChar(0xD83D); // high surrogate at the end
    // Characters of four, three and two UTF-8 bytes, and a U+FEFF that is not at the start.
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xa9 \xef\xbb\xbf");
    QTest::newRow("plain") << QStringLiteral("chat") << QByteArray(R"({"roomid":"r_video"})");
    QTest::newRow("controls and quotes") << controls << controls.toUtf8();
    QTest::newRow("non-ASCII") << pair << pair.toUtf8();
    QTest::newRow("lone surrogates") << loneSurrogates << QByteArray("x");
    // The literal is split before the "a" because a hex escape takes every hex digit that follows,
    // and "\xbfa" would be one escape. QString::fromUtf8() drops a mark at the start, so of the
    // two leading marks one remains in the text.
    QTest::newRow("byte-order marks first") << QString::fromUtf8("\xef\xbb\xbf\xef\xbb\xbf" "a\xef\xbb\xbf")
                                            << QByteArray("{}");
    QTest::newRow("data with a byte-order mark first") << QString() << QByteArray("\xef\xbb\xbf{}");
    // One of each kind of damage: a two-byte sequence broken off by "(", an encoded surrogate, a
    // value beyond U+10FFFF, and a sequence cut short by the end.
    QTest::newRow("data malformed") << QString() << QByteArray("a\xc3(b\xed\xa0\x80" "c\xf4\x90\x80\x80\xe2\x82");
    QTest::newRow("data with a zero byte") << QString() << QByteArray("ab\0cd", 5);
    // Not empty, yet its text up to the first zero is. It is expected as the text "", where the
    // row without data expects null.
    QTest::newRow("data of a zero byte only") << QString() << QByteArray("\0", 1);
    QTest::newRow("no data") << QString() << QByteArray();
}

// One text goes into all six text members, so each of them is put through the same characters.
void TestMqttEnvelope::wireFormAsCompactJson()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    MqttProtocol envelope(text, text, text, data);
    envelope.setId(text);
    envelope.setPlatform(text);
    envelope.setSource(text);
    QJsonObject object;
    for (const char *name : { "id", "platform", "source", "type", "action", "sender" })
        object.insert(QLatin1String(name), text);
    // The data up to its first zero as its text, a leading mark kept.
    QString dataText;
    // qstrnlen() stops at the first zero or at the size, whichever comes first: "ab", a zero and
    // "cd" give 2. appendUtf8() is used because QString::fromUtf8() would drop a leading
    // byte-order mark.
    LumoMqtt::appendUtf8(&dataText, data.constData(), int(qstrnlen(data.constData(), uint(data.size()))));
    object.insert(QStringLiteral("data"), data.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(dataText));
    // Compares bytes and not objects, so member order and the choice of escapes count as well.
    QCOMPARE(envelope.toString(), LumoMqtt::compactJson(object));
}

// Records and envelopes read back as they were written, also texts that
// start with U+FEFF, which QJsonDocument drops where it is not escaped.
void TestMqttEnvelope::leadingMarksSurviveTheWire()
{
    // Made from the character itself, as decoding it from UTF-8 at the start of a text would drop
    // it.
    const QString mark(QChar(0xFEFF));
    // Marks in the places where they can get lost: doubled at the start, after an escaped quote,
    // as the whole value, and at the start of a member's name.
    const QJsonObject object { { QStringLiteral("a"), mark + mark + QStringLiteral("x") },
                               { QStringLiteral("b"), QStringLiteral("\"") + mark },
                               { QStringLiteral("c"), QStringLiteral("\\") },
                               { QStringLiteral("d"), mark },
                               { mark + QStringLiteral("e"), QStringLiteral("y") + mark } };
    QCOMPARE(QJsonDocument::fromJson(LumoMqtt::compactJson(object)).object(), object);

    MqttProtocol sent(mark + mark + QStringLiteral("chat"), mark, mark + QStringLiteral("s"),
                      QByteArray("\xef\xbb\xbf\xef\xbb\xbf{}"));
    sent.setSource(mark + QStringLiteral("arm"));
    // Decoding the wire text is harmless to the marks, because the text starts with a brace and
    // none of them stands first.
    const MqttProtocol received = MqttProtocol::fromJson(QString::fromUtf8(sent.toString()));
    QCOMPARE(received.type(), sent.type());
    QCOMPARE(received.action(), sent.action());
    QCOMPARE(received.sender(), sent.sender());
    QCOMPARE(received.source(), sent.source());
    QCOMPARE(received.data(), sent.data());
}

void TestMqttEnvelope::parsing_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("only type and action")
        << R"({"type":"detect","action":"ack"})" << QString() << QString() << "detect" << "ack" << QByteArray();
    // Data is taken only as text. An object in its place reads as no data and is not turned back
    // into text.
    QTest::newRow("data as an object") << R"({"type":"user","action":"list","data":{"a":1}})" << QString()
                                       << QString() << "user" << "list" << QByteArray();
    QTest::newRow("data null") << R"({"type":"user","action":"list","data":null})" << QString() << QString()
                               << "user" << "list" << QByteArray();
    QTest::newRow("members of other types") << R"({"id":17,"source":["arm"],"type":1,"action":true,"data":5})"
                                            << QString() << QString() << QString() << QString() << QByteArray();
    // Valid JSON that is no object gives empty members. Text that does not parse gives the
    // defaults pc and windows instead, as unparseableEnvelopeIsLogged shows.
    QTest::newRow("not an object") << R"(["detect","ack"])" << QString() << QString() << QString() << QString()
                                   << QByteArray();
    QTest::newRow("device answer") << R"({"id":"9","source":"arm","type":"detect","action":"ack","data":"{\"result\":0}"})"
                                   << "9" << "arm" << "detect" << "ack" << QByteArray(R"({"result":0})");
}

void TestMqttEnvelope::parsing()
{
    QFETCH(QString, json);
    const MqttProtocol envelope = MqttProtocol::fromJson(json);
    QTEST(envelope.id(), "id");
    QTEST(envelope.source(), "source");
    QTEST(envelope.type(), "type");
    QTEST(envelope.action(), "action");
    QTEST(envelope.data(), "data");
    // No row sets a platform or a sender. Both have to stay empty, and the default platform of a
    // fresh envelope must not show through.
    QCOMPARE(envelope.platform(), QString());
    QCOMPARE(envelope.sender(), QString());
}

// The received bytes are read without decoding them first, and must read
// exactly as their decoded text does.
void TestMqttEnvelope::wireParsing_data()
{
    QTest::addColumn<QByteArray>("wire");

    const QByteArray answer = R"({"id":"9","source":"arm","type":"detect","action":"ack","data":"{\"result\":0}"})";
    QTest::newRow("device answer") << answer;
    // The six bytes added are a zero, the text {"x" and the literal's own closing zero. Reading
    // has to stop at the first zero, or the second brace would make the text invalid.
    QTest::newRow("zero-terminated, bytes after it") << answer + QByteArray("\0{\"x\"", 6);
    QTest::newRow("malformed UTF-8 in a member") << QByteArray("{\"type\":\"chat\",\"action\":\"a\xff\xfe" "b\"}");
    QTest::newRow("malformed UTF-8 in the data") << QByteArray("{\"type\":\"chat\",\"data\":\"{\\\"msg\\\":\\\"\xc3(\\\"}\"}");
    // Here the damaged byte is what the backslash escapes. In the next row the two backslashes
    // belong together and the damaged byte is plain text, so a reader has to track which case it
    // is in.
    QTest::newRow("malformed UTF-8 after a backslash") << QByteArray("{\"x\\\xe1y\":1,\"type\":\"chat\"}");
    QTest::newRow("malformed UTF-8 after an escaped backslash")
        << QByteArray("{\"x\\\\\xe1y\":1,\"type\":\"chat\"}");
    QTest::newRow("non-ASCII text") << QByteArray("{\"type\":\"chat\",\"sender\":\"Zo\xc3\xab \xe2\x82\xac\"}");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" R"({"type":"chat"})");
    QTest::newRow("not JSON") << QByteArray("board bytes \x01\x02");
    // Empty and null are separate rows, because a null array has no bytes to point to.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("null") << QByteArray();
}

void TestMqttEnvelope::wireParsing()
{
    QFETCH(QByteArray, wire);
    // Two ways from the same bytes: straight from the wire, and through a decoded text cut at the
    // first zero.
    MqttProtocol read = LumoMqtt::parseEnvelope(wire);
    MqttProtocol decoded = MqttProtocol::fromJson(utf8UpToZero(wire));
    // An unreadable envelope is a fresh one, with an id of its own time.
    if (decoded.type().isEmpty() && decoded.source() == LumoMqtt::Source::Pc) {
        // The two ids were made at different moments and may differ by some milliseconds, so they
        // are left out of the comparison.
        read.setId(QString());
        decoded.setId(QString());
    }
    QCOMPARE(read.toString(), decoded.toString());
    // toString() writes the data only up to its first zero. Comparing the data itself also covers
    // what comes after one.
    QCOMPARE(read.data(), decoded.data());
}

// The one-pass reader takes a text only where it reads it exactly as
// QJsonDocument does; every other text is left to QJsonDocument.
void TestMqttEnvelope::onePassReading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("taken");

    // The name, the text, and whether the one-pass reader is expected to take it. A false does not
    // mean that the text is invalid, only that it is left to QJsonDocument.
    const auto row = [](const char *name, const QByteArray &text, bool taken) {
        QTest::newRow(name) << text << taken;
    };
    row("device chat", R"({"id":"9","platform":"linux","source":"arm","type":"chat","action":"receive-group",)"
                       R"("sender":"{\"uuid\":\"t7\"}","data":"{\"roomid\":\"r_video\",\"msg\":\"{}\"}"})",
        true);
    row("every escape", R"({"type":"\" \\ \/ \b \f \n \r \t \u00e9 \u20ac \ud83d\ude00","data":"\u0041\n"})", true);
    row("escaped zero", R"({"type":"a\u0000b","data":"{\"a\":\"\u0000\"}"})", true);
    row("raw non-ASCII", "{\"sender\":\"Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x98\x80\",\"data\":\"\xc3\xa9\"}", true);
    // U+FFFE, U+FDD0 and U+10FFFF. They stand for no character but are correctly encoded, so they
    // must not be mistaken for damage.
    row("noncharacters", "{\"type\":\"\xef\xbf\xbe \xef\xb7\x90 \xf4\x8f\xbf\xbf\"}", true);
    row("empty members", R"({"id":"","type":"","data":""})", true);
    row("members of other types", R"({"id":17,"source":["arm"],"type":1.5e3,"action":true,"sender":null,"data":{"a":1}})",
        true);
    // A repeated member is harmless where the envelope does not use it. Of the members it does
    // use, a second one sends the text to QJsonDocument, as the row "an envelope member twice"
    // shows.
    row("other members, also twice", R"({"type":"chat","x":1,"x":{"y":[1,{"z":"w"}]}})", true);
    row("white space", " \t\r\n{ \"type\" : \"chat\" ,\n\"data\":\"{}\" } \n", true);
    row("empty object", "{}", true);
    row("an envelope member twice", R"({"type":"chat","type":"rpc"})", false);
    row("lone surrogate", R"({"type":"\ud800"})", false);
    row("unknown escape", R"({"type":"\a"})", false);
    row("raw control character", "{\"type\":\"a\x01\"}", false);
    // c0 80 is zero written in two bytes. The three-byte row below writes a slash as e0 80 af. A
    // decoder that only adds up the bits would accept both.
    row("overlong UTF-8", "{\"type\":\"\xc0\x80\"}", false);
    row("overlong UTF-8, three bytes", "{\"type\":\"\xe0\x80\xaf\"}", false);
    // ed a0 80 would decode to U+D800, half of a surrogate pair. f4 90 80 80 in the row below
    // would give U+110000, one past the last code point.
    row("encoded surrogate", "{\"type\":\"\xed\xa0\x80\"}", false);
    row("beyond U+10FFFF", "{\"type\":\"\xf4\x90\x80\x80\"}", false);
    row("stray continuation byte", "{\"type\":\"\x80\"}", false);
    row("cut sequence", "{\"type\":\"\xe2\x82\"}", false);
    // Correct as JSON but too large for a double, whose range ends near 1.8e308.
    row("number out of range", R"({"id":1e400})", false);
    row("number with a leading zero", R"({"id":01})", false);
    row("number without digits after the point", R"({"id":1.})", false);
    // A hundred open arrays. Shallow nesting in a member that is not used is taken, as in the row
    // with the repeated "x".
    row("deep nesting", "{\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}", false);
    row("byte-order mark", "\xef\xbb\xbf{\"type\":\"chat\"}", false);
    row("bytes after the object", R"({"type":"chat"} x)", false);
    // 17 bytes: 15 for the object, then the zero and one more brace. The length is needed because
    // the literal would otherwise end at the zero.
    row("zero byte, then more", QByteArray("{\"type\":\"chat\"}\0{", 17), false);
    row("not an object", R"(["chat"])", false);
    row("a string", R"("chat")", false);
    row("cut short", R"({"type":"chat")", false);
    row("empty", "", false);
}

void TestMqttEnvelope::onePassReading()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, taken);
    const std::optional<MqttProtocol> read = LumoMqtt::readEnvelope(text.constData(), text.size());
    // Checked in both directions. Taking too much would change how a text reads, and taking too
    // little would quietly send common texts the slow way.
    QCOMPARE(read.has_value(), taken);
    if (!taken)
        return;
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    // Without this, a text that both readers got wrong could pass: after a parse error every
    // expected member is null.
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QList<QByteArray> members = membersOf(*read);
    const QList<QByteArray> expected = membersReadByQt(text);
    QCOMPARE(members, expected);
    // QByteArray compares null and empty as equal, so whether a member is missing or merely empty
    // needs a check of its own.
    for (int i = 0; i < members.size(); ++i)
        QCOMPARE(members.at(i).isNull(), expected.at(i).isNull());
}

// A chat's data read with its nested message, from the data's bytes and in
// place in the payload, against QJsonDocument reading level by level;
// whatever it does not take is read that way.
void TestMqttEnvelope::nestedReading_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("taken");

    // Puts the message into the data as text, so its quotes and backslashes are escaped once more.
    // Rows that do not use this write both levels by hand.
    const auto chat = [](const QByteArray &msg) {
        return QJsonDocument(QJsonObject { { QStringLiteral("roomid"), QStringLiteral("r_video") },
                                           { QStringLiteral("msg"), QString::fromUtf8(msg) } })
            .toJson(QJsonDocument::Compact);
    };
    const auto row = [](const char *name, const QByteArray &data, bool taken) {
        QTest::newRow(name) << data << taken;
    };
    row("chat", chat(R"({"type":1,"sender":"s","receiver":"r","senderName":"S","data":"hi","createTime":17,"removeTime":0})"),
        true);
    row("escapes at both levels", chat(R"({"data":"\"q\" \\ \n \u00e9 \ud83d\ude00 \u0000","sender":"\u20ac"})"), true);
    row("raw non-ASCII", chat("{\"data\":\"Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x98\x80\"}"), true);
    row("times as text and as numbers",
        chat(R"({"createTime":"1700000000123","removeTime":1.7e12,"type":"3"})"), true);
    // 9223372036854775807 is the largest signed 64-bit number and is not exact as a double. A
    // reader that goes through double has to end at the same result as the reference.
    row("numbers at the edges", chat(R"({"createTime":9223372036854775807,"removeTime":-0,"type":2.5})"), true);
    // 18446744073709551615 is the largest unsigned 64-bit number, too large for a signed one, and
    // 3e9 is more than a 32-bit int holds.
    row("numbers beyond 64 bits", chat(R"({"createTime":18446744073709551615,"removeTime":1e300,"type":3e9})"), true);
    row("members of other types", chat(R"({"data":{"x":[1]},"sender":null,"receiver":true,"type":[2]})"), true);
    row("white space at both levels", "{ \"roomid\" : \"r\" ,\n\"msg\" :\t\"{ \\\"data\\\" : \\\"hi\\\" }\" }", true);
    row("other data members", R"({"x":{"y":"z"},"msg":"{}","n":1})", true);
    // A missing room does not stop the reading. It must come back as null, just as it does by the
    // long way.
    row("no room", R"({"msg":"{\"data\":\"hi\"}"})", true);
    row("message not JSON", chat("{broken"), false);
    row("message not an object", chat("[1]"), false);
    row("message member twice", chat(R"({"data":"a","data":"b"})"), false);
    row("data member twice", R"({"msg":"{}","msg":"{}"})", false);
    row("message not a string", R"({"msg":{"data":"hi"}})", false);
    row("no message", R"({"roomid":"r"})", false);
    // Here the escape belongs to the outer level, so decoding the data leaves a real zero byte in
    // the middle of the message's text.
    row("escaped zero in the message text", R"({"msg":"{\"data\":\"a\u0000\"}"})", false);
    // The outer level writes the control character as an escape. Decoding it gives a raw one
    // inside the message's string, where JSON does not allow it.
    row("raw control character in the message", chat("{\"data\":\"a\x01\"}"), false);
    row("data not an object", "[\"msg\"]", false);
}

void TestMqttEnvelope::nestedReading()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, taken);
    const QString msgKey = QStringLiteral("msg");
    const QString roomKey = QStringLiteral("roomid");
    const QByteArray wire =
        MqttProtocol(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup, QString(), data).toString();
    // readEnvelope() stores here where the data stands in the payload. The in-place reading below
    // starts from that position and needs no copy of the data.
    int dataAt = -1;
    QVERIFY(LumoMqtt::readEnvelope(wire.constData(), wire.size(), &dataAt));
    // The same data by two routes: from its own bytes, and still escaped inside the whole payload.
    // Both must agree on whether they take it and on what they read.
    const std::optional<LumoMqtt::NestedData> fromBytes = LumoMqtt::readNestedData(data, chatReading());
    const std::optional<LumoMqtt::NestedData> inPlace =
        LumoMqtt::readNestedData(wire.constData(), wire.size(), dataAt, chatReading());
    QCOMPARE(fromBytes.has_value(), taken);
    QCOMPARE(inPlace.has_value(), taken);
    if (!taken)
        return;
    // The reference goes level by level: the envelope, its data, then the message's text. It is
    // built only for rows that are taken.
    const LumoMqtt::EnvelopeData qtData(MqttProtocol::fromJson(QString::fromUtf8(wire)));
    const Sdk::Msg expected = Sdk::Msg::fromJson(qtData.toString(msgKey));
    for (const LumoMqtt::NestedData &read : { *fromBytes, *inPlace }) {
        QCOMPARE(read.data.toString(roomKey), qtData.toString(roomKey));
        // A null text and an empty one compare equal, so a missing room is told from an empty one
        // separately.
        QCOMPARE(read.data.toString(roomKey).isNull(), qtData.toString(roomKey).isNull());
        const Sdk::Msg msg = LumoSdk::msgFromMembers(read.nested.front());
        QCOMPARE(msg.toJson(), expected.toJson());
        QCOMPARE(msg.content(), expected.content());
    }
}

// An RPC's data read with its nested record, in place and from bytes,
// against QJsonDocument reading level by level.
void TestMqttEnvelope::nestedRpcReading_data()
{
    QTest::addColumn<QByteArray>("rpc");

    QTest::newRow("rpc") << QByteArray(R"({"id":"m1","type":5,"sender":"t","receiver":"s","data":"{\"page\":3}"})");
    // Id and type have each other's usual form, a number for the id and text for the type. What
    // comes of that is set by Rpc::fromJson, which the fast path has to follow.
    QTest::newRow("escapes and numbers")
        << QByteArray(R"({"id":7,"type":"5","data":"{\"t\":\"\\\"q\\\" \u00e9 \ud83d\ude00\"}","sender":null})");
    QTest::newRow("type not whole") << QByteArray(R"({"type":5.5,"data":{"page":3}})");
}

void TestMqttEnvelope::nestedRpcReading()
{
    QFETCH(QByteArray, rpc);
    const QString rpcKey = QStringLiteral("rpc");
    // The record goes into the data as text. There is no "roomid" beside it although rpcReading()
    // names one, so a missing member must not stop the reading here either.
    const QByteArray data = QJsonDocument(QJsonObject { { rpcKey, QString::fromUtf8(rpc) } }).toJson(QJsonDocument::Compact);
    const QByteArray wire = MqttProtocol(LumoMqtt::Type::Rpc, LumoMqtt::Action::ReceiveUser, QString(), data).toString();
    int dataAt = -1;
    QVERIFY(LumoMqtt::readEnvelope(wire.constData(), wire.size(), &dataAt));
    const std::optional<LumoMqtt::NestedData> fromBytes = LumoMqtt::readNestedData(data, rpcReading());
    const std::optional<LumoMqtt::NestedData> inPlace =
        LumoMqtt::readNestedData(wire.constData(), wire.size(), dataAt, rpcReading());
    // No row here may be declined. The comparisons below would otherwise dereference an empty
    // optional.
    QVERIFY(fromBytes && inPlace);
    const Sdk::Rpc expected = Sdk::Rpc::fromJson(QString::fromUtf8(rpc));
    for (const LumoMqtt::NestedData &read : { *fromBytes, *inPlace }) {
        const Sdk::Rpc record = LumoSdk::rpcFromMembers(read.nested.front());
        QCOMPARE(record.toJson(), expected.toJson());
        QCOMPARE(record.id(), expected.id());
    }
}

// A long payload is read for dispatching without its data, and whole only
// when asked; either way it reads as parseEnvelope reads it.
void TestMqttEnvelope::longPayloadReadInParts_data()
{
    QTest::addColumn<QByteArray>("wire");

    // 100 KiB in a member the envelope does not use, placed before the data. The payload is long
    // while its useful part stays small.
    const QByteArray padding(100 * 1024, 'x');
    // The data is inserted as finished JSON, quotes included, so a row can also give an object
    // instead of a text.
    const auto chat = [&](const QByteArray &data) {
        return R"({"type":"chat","action":"receive-user","source":"arm","pad":")" + padding + R"(","data":)" + data + "}";
    };
    QTest::newRow("chat") << chat(R"("{\"msg\":\"{\\\"data\\\":\\\"hi\\\"}\"}")");
    QTest::newRow("escaped zero in the data") << chat(R"("{\"msg\":\"a\u0000b\"}")");
    QTest::newRow("data not a string") << chat(R"({"msg":"{}"})");
    QTest::newRow("malformed UTF-8") << chat("\"{\\\"msg\\\":\\\"\xc3(\\\"}\"");
    QTest::newRow("zero-terminated") << chat(R"("{\"msg\":\"{}\"}")") + QByteArray("\0{\"x\"", 6);
}

void TestMqttEnvelope::longPayloadReadInParts()
{
    QFETCH(QByteArray, wire);
    const MqttProtocol expected = LumoMqtt::parseEnvelope(wire);
    LumoMqtt::ReceivedMessage message(QStringLiteral("lumo/remote/signal/ada"), wire);
    // Asked for first, while the data has not been read. Type, action and source have to be right
    // without it, since they decide who handles the message.
    const MqttProtocol &header = message.header();
    QCOMPARE(header.type(), expected.type());
    QCOMPARE(header.action(), expected.action());
    QCOMPARE(header.source(), expected.source());
    // The result is not used. The call stands before envelope() to show that reading the nested
    // data first does not change what the whole envelope gives.
    message.nestedData(chatReading());
    QCOMPARE(message.envelope().toString(), expected.toString());
    QCOMPARE(message.envelope().data(), expected.data());
}

// Every handler of one delivery reads one parse of it; the next delivery,
// even into the same storage, is parsed afresh.
void TestMqttEnvelope::deliveryReadsItsOwnMessage()
{
    MqttSession *session = MqttSession::getInstance();
    // The addresses are only compared and not followed, since a message need not outlive its
    // delivery.
    QList<const LumoMqtt::ReceivedMessage *> seen;
    QStringList actions;
    const auto handler = [&](const QString &topic, const QByteArray &payload) {
        // Each handler asks for the message anew with the topic and payload it was given. Getting
        // the same object back is what shows that one parse was shared.
        LumoMqtt::ReceivedMessage &message = LumoMqtt::MqttSessionPrivate::delivered(topic, payload);
        seen.append(&message);
        actions.append(message.envelope().action() + QLatin1Char(':') + message.data().toString(QStringLiteral("n")));
    };
    // The same handler is connected twice and stands for two independent receivers of one
    // delivery.
    const QMetaObject::Connection first = connect(session, &MqttSession::receiveMsg, this, handler);
    const QMetaObject::Connection second = connect(session, &MqttSession::receiveMsg, this, handler);

    const QString topic = QStringLiteral("lumo/remote/signal/ada");
    Q_EMIT session->receiveMsg(topic, R"({"type":"chat","action":"one","data":"{\"n\":\"1\"}"})");
    Q_EMIT session->receiveMsg(topic, R"({"type":"chat","action":"two","data":"{\"n\":\"2\"}"})");
    // The handler writes to local variables, while the session lives on after this function. A
    // connection left behind would write to variables that no longer exist.
    disconnect(first);
    disconnect(second);

    // Two entries a delivery, in the order of the deliveries. Had the second reused the first
    // one's parse, "one:1" would appear four times.
    QCOMPARE(actions, QStringList({ "one:1", "one:1", "two:2", "two:2" }));
    // Addresses are compared within a delivery only. Between deliveries they may be equal or not,
    // as storage can be used again, so the actions list has to tell those apart.
    QCOMPARE(seen.at(0), seen.at(1));
    QCOMPARE(seen.at(2), seen.at(3));
}

void TestMqttEnvelope::unparseableEnvelopeIsLogged()
{
    LogCapture log;
    // Cut off after the comma, so the parser meets the end where it expects another member.
    const MqttProtocol envelope = MqttProtocol::fromJson(QStringLiteral("{\"type\":\"detect\","));
    QCOMPARE(envelope.source(), QStringLiteral("pc"));
    QCOMPARE(envelope.platform(), QStringLiteral("windows"));
    QCOMPARE(envelope.type(), QString());
    QCOMPARE(envelope.action(), QString());
    // One line for one bad envelope, so a board that sends garbage does not add several lines a
    // message.
    QCOMPARE(log.lines().size(), 1);
    // The parser's error code, then its text.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+ \"\\w")).match(log.lines().first()).hasMatch());
}

void TestMqttEnvelope::dataValue_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("number") << QByteArray(R"({"a":1})") << "a" << QVariant(1);
    QTest::newRow("text") << QByteArray(R"({"name":"Zo\u00eb"})") << "name" << QVariant(QStringLiteral("Zo\u00eb"));
    // A missing member, data that is no object and data that is no JSON all give an invalid
    // QVariant. A caller cannot tell the three apart by the value.
    QTest::newRow("missing member") << QByteArray(R"({"a":1})") << "b" << QVariant();
    QTest::newRow("data is an array") << QByteArray("[1,2]") << "a" << QVariant();
    QTest::newRow("data is not JSON") << QByteArray("a=1") << "a" << QVariant();
    QTest::newRow("no data") << QByteArray() << "a" << QVariant();
}

void TestMqttEnvelope::dataValue()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    const MqttProtocol sent(LumoMqtt::Type::User, LumoMqtt::Action::Number, QString(), data);
    // The data goes over the wire form first, so the value is looked up in what a receiver would
    // hold.
    const MqttProtocol received = MqttProtocol::fromJson(QString::fromUtf8(sent.toString()));
    const QVariant found = received.value(key);
    QCOMPARE(found.isValid(), value.isValid());
    if (value.isValid()) {
        // Both conversions are compared, since the number may come back in another numeric type.
        // For a name, toInt() gives 0 on either side.
        QCOMPARE(found.toString(), value.toString());
        QCOMPARE(found.toInt(), value.toInt());
    }
}

void TestMqttEnvelope::senderWireForm()
{
    const Sender sender(QStringLiteral("u1"), 2, QStringLiteral("Zo\u00eb"), QStringLiteral("http://x/a.png"));
    const QString json = sender.toJson();
    QVERIFY(!json.contains(QLatin1Char(' ')));
    const QJsonObject expected { { QStringLiteral("uuid"), QStringLiteral("u1") },
                                 { QStringLiteral("role"), 2 },
                                 { QStringLiteral("name"), QStringLiteral("Zo\u00eb") },
                                 { QStringLiteral("avatar"), QStringLiteral("http://x/a.png") } };
    QCOMPARE(objectOf(json.toUtf8()), expected);
    // QJsonValue calls every JSON number a double, so this says that the role is written as a
    // number and not as text.
    QVERIFY(objectOf(json.toUtf8()).value(QStringLiteral("role")).isDouble());
}

void TestMqttEnvelope::senderParsing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    // viaUrl is read from the member "avatar"; the row "full" expects "p.png" from there.
    QTest::addColumn<QString>("viaUrl");

    QTest::newRow("only the id") << QByteArray(R"({"uuid":"u1"})") << "u1" << 0 << QString() << QString();
    QTest::newRow("full") << QByteArray("{\"uuid\":\"u2\",\"role\":3,\"name\":\"Zo\xc3\xab\",\"avatar\":\"p.png\"}")
                          << "u2" << 3 << QStringLiteral("Zo\u00eb") << "p.png";
    // A role given as text is not converted and reads as 0, the same as a missing one.
    QTest::newRow("role as text") << QByteArray(R"({"uuid":"u3","role":"3"})") << "u3" << 0 << QString() << QString();
    QTest::newRow("not JSON") << QByteArray("uuid=u1") << QString() << 0 << QString() << QString();
    QTest::newRow("empty") << QByteArray() << QString() << 0 << QString() << QString();
}

void TestMqttEnvelope::senderParsing()
{
    QFETCH(QByteArray, json);
    LogCapture log;
    const Sender fromText = Sender::fromJson(QString::fromUtf8(json));
    // The overload for std::string gets the raw bytes, the other one a decoded text. Every row has
    // to read the same by both.
    const Sender fromStd = Sender::fromJson(json.toStdString());
    for (const Sender &sender : { fromText, fromStd }) {
        QTEST(sender.uuid(), "uuid");
        QTEST(sender.role(), "role");
        QTEST(sender.name(), "name");
        QTEST(sender.viaUrl(), "viaUrl");
    }
    // A sender that cannot be read gives an empty one without a word in the log, unlike an
    // envelope, which logs the parser's error.
    QVERIFY(log.lines().isEmpty());
}

void TestMqttEnvelope::senderEquality_data()
{
    QTest::addColumn<QString>("leftId");
    QTest::addColumn<QString>("rightId");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same id") << "u1" << "u1" << true;
    QTest::newRow("other id") << "u1" << "u2" << false;
    QTest::newRow("both empty") << QString() << QString() << true;
}

void TestMqttEnvelope::senderEquality()
{
    QFETCH(QString, leftId);
    QFETCH(QString, rightId);
    QFETCH(bool, equal);

    // Only the id counts.
    const Sender left(leftId, 1, QStringLiteral("Ann"), QStringLiteral("a.png"));
    const Sender right(rightId, 4, QStringLiteral("Bo"), QStringLiteral("b.png"));
    // Name, role and picture differ in every row, so they would show if they took part. Both
    // operators are checked, as a class may define them separately.
    QCOMPARE(left == right, equal);
    QCOMPARE(left != right, !equal);
}

// Which ids name per-user topics: those that name exactly one user on every
// broker, RabbitMQ's routing-key mapping included.
void TestMqttEnvelope::userIds_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("usable");

    QTest::newRow("plain") << "teacher-1" << true;
    QTest::newRow("dots") << "ada.lovelace.1815" << true;
    QTest::newRow("spaces and non-ASCII letters") << QStringLiteral("Zoë Ångström 李") << true;
    // In a RabbitMQ binding the star is a wildcard only as a whole word between dots. "st*r" is
    // therefore an ordinary word, while "ada.*" is refused.
    QTest::newRow("star inside a word") << "st*r.x" << true;
    QTest::newRow("empty dot-separated words") << ".a..b." << true;
    QTest::newRow("empty") << QString() << false;
    // Plus, hash and slash have a meaning of their own in MQTT topics. An id with one of them
    // would name several users or another topic level.
    QTest::newRow("single-level wildcard") << "a+b" << false;
    QTest::newRow("multi-level wildcard") << "a#" << false;
    QTest::newRow("level separator") << "ada/lovelace" << false;
    QTest::newRow("star word alone") << "*" << false;
    QTest::newRow("star word last") << "ada.*" << false;
    QTest::newRow("star word first") << "*.ada" << false;
    QTest::newRow("star word inside") << "a.*.b" << false;
    // On RabbitMQ the board out of "arm." + id is the board in of id.
    QTest::newRow("another id's board in") << "arm.teacher" << false;
    QTest::newRow("another dotted id's board in") << "arm.ada.lovelace" << false;
    QTest::newRow("board in of an id starting with a dot") << "arm..x" << false;
    // What follows "arm." is empty here, and an empty id is not usable, so there is no other user
    // whose topic this could be.
    QTest::newRow("board in of no id") << "arm." << true;
    QTest::newRow("arm without a dot") << "arm-teacher" << true;
    QTest::newRow("arm as a later word") << "x.arm.teacher" << true;
}

// Whatever the ids, no two usable ones share a topic, as sent or as a
// rewriting broker delivers it.
void TestMqttEnvelope::usableIdsShareNoTopic()
{
    using namespace LumoMqtt::Topics;
    // Chosen to collide if anything does: ids that are parts of one another, that start with a
    // dot, or that begin with words such as arm, user and cmd.
    const QStringList ids{"teacher", "arm.teacher", "arm", "arm.", "arm..x", ".x", "x", "ada.lovelace",
                          "arm.ada.lovelace", "ada", "lovelace", "user.ada", "arm.arm.x", "arm.x", "cmd.x"};
    const UserTopic kinds[] = {UserTopic::Status, UserTopic::Signal, UserTopic::BoardIn, UserTopic::BoardOut,
                               UserTopic::Command};
    QHash<QString, QString> owners; // delivered topic -> the id it was built for
    for (const QString &id : ids) {
        if (!isUsableUserId(id))
            continue;
        for (const UserTopic kind : kinds) {
            // Compared in the delivered form, because two topics that differ as sent can become
            // the same once a broker has turned dots into slashes.
            const QString topic = LumoMqtt::Topics::deliveredForm(userTopic(kind, id));
            // A topic not seen before counts as this id's own. The check therefore fails only if
            // another id claimed it earlier.
            const QString owner = owners.value(topic, id);
            QVERIFY2(owner == id, qPrintable(topic + QStringLiteral(": ") + owner + QStringLiteral(", ") + id));
            owners.insert(topic, id);
        }
    }
    // Eight ids with five topics each give at most 40. More than 40 means that at least nine ids
    // were usable, so the loop did not pass by skipping most of them.
    QVERIFY(owners.size() > 40);
}

void TestMqttEnvelope::userIds()
{
    using namespace LumoMqtt::Topics;
    QFETCH(QString, userId);
    QFETCH(bool, usable);

    QCOMPARE(isUsableUserId(userId), usable);
    // userIdRefusal() gives the reason as text and null for a usable id, so the two functions must
    // agree on every row.
    QCOMPARE(userIdRefusal(userId) == nullptr, usable);
    LogCapture log;
    // userTopic() refuses without logging. checkedUserTopic() below refuses the same ids but
    // writes a line, and the two log checks keep that difference.
    QCOMPARE(userTopic(UserTopic::Signal, userId).isNull(), !usable);
    QCOMPARE(log.lines().size(), 0);
    const QString topic = checkedUserTopic(UserTopic::Command, userId);
    QCOMPARE(topic.isNull(), !usable);
    if (usable) {
        QCOMPARE(topic, QStringLiteral("/lumo/remote/cmd/") + userId);
        QCOMPARE(log.lines().size(), 0);
    } else {
        const QStringList refusals = log.linesStartingWith(QStringLiteral("refused topic for unusable user id"));
        QCOMPARE(refusals.size(), 1);
        // The logged line has to contain the reason userIdRefusal() gives, so that whoever reads
        // the log learns what is wrong with the id.
        QVERIFY2(refusals.at(0).contains(QLatin1String(userIdRefusal(userId))), qPrintable(refusals.at(0)));
    }
}

// A received topic matches the expected one as sent or as a rewriting
// broker delivers it, and in no other way.
void TestMqttEnvelope::receivedTopics_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("same");

    const QString signal = QStringLiteral("lumo/remote/signal/");
    QTest::newRow("as sent") << signal + "ada.lovelace" << signal + "ada.lovelace" << true;
    QTest::newRow("dots delivered as slashes") << signal + "ada/lovelace" << signal + "ada.lovelace" << true;
    QTest::newRow("star delivered as plus") << signal + "st+r" << signal + "st*r" << true;
    const QString nonAscii = signal + QStringLiteral("Zoë Å");
    QTest::newRow("spaces and non-ASCII kept") << nonAscii << nonAscii << true;
    // Same length, and only the last letter differs, so a comparison that stops early or looks at
    // lengths alone would fail here.
    QTest::newRow("other user") << signal + "ada.lovelacf" << signal + "ada.lovelace" << false;
    QTest::newRow("one level deeper") << signal + "ada.lovelace/x" << signal + "ada.lovelace" << false;
    QTest::newRow("shorter") << signal + "ada" << signal + "ada.lovelace" << false;
    // The rewriting goes one way. A received slash may stand for an expected dot, but a received
    // dot does not stand for an expected slash.
    QTest::newRow("slash not read as dot") << signal + "ada.lovelace" << signal + "ada/lovelace" << false;
    QTest::newRow("plus not read as star") << signal + "st*r" << signal + "st+r" << false;
    QTest::newRow("dot not read as anything else") << signal + "ada_lovelace" << signal + "ada.lovelace" << false;
    // An empty expected topic is what an unusable id gives, and it must match nothing that
    // arrives.
    QTest::newRow("nothing expected") << signal << QString() << false;
}

void TestMqttEnvelope::receivedTopics()
{
    QFETCH(QString, received);
    QFETCH(QString, expected);
    QFETCH(bool, same);

    // The order of the arguments matters: the received topic first, the expected one second.
    // Swapped, the rows with rewritten dots would no longer match.
    QCOMPARE(LumoMqtt::Topics::sameTopic(received, expected), same);
}

void TestMqttEnvelope::deliveredForm()
{
    using LumoMqtt::Topics::deliveredForm;
    const QString sent = QStringLiteral("/lumo/remote/cmd/ada.st*r é");
    const QString delivered = QStringLiteral("/lumo/remote/cmd/ada/st+r é");
    // The dot becomes a slash and the star a plus, while the space and the accented letter stay as
    // they are.
    QCOMPARE(deliveredForm(sent), delivered);
    // A topic already in delivered form does not change again, so it does no harm to apply this
    // twice.
    QCOMPARE(deliveredForm(delivered), delivered);
}

// The table follows the user id it is asked for, and an unusable id has no
// topics to match.
void TestMqttEnvelope::userTopicTable()
{
    using LumoMqtt::UserTopics;
    using LumoMqtt::Topics::UserTopic;
    // In the form a rewriting broker delivers, so the first match below has to go by the delivered
    // form and not only by the topic as sent.
    const QString adaSignal = QStringLiteral("lumo/remote/signal/ada/lovelace");

    QVERIFY(UserTopics::of(QStringLiteral("ada.lovelace")).matches(adaSignal, UserTopic::Signal));
    // The right user but the wrong kind of topic. The kind has to be compared too.
    QVERIFY(!UserTopics::of(QStringLiteral("ada.lovelace")).matches(adaSignal, UserTopic::Command));
    QCOMPARE(UserTopics::of(QStringLiteral("ada.lovelace")).topic(UserTopic::Status),
             QStringLiteral("/lumo/remote/status/user/ada.lovelace"));
    // Asked for bob right after ada. Topics kept from the previous id would match here.
    QVERIFY(!UserTopics::of(QStringLiteral("bob")).matches(adaSignal, UserTopic::Signal));
    QVERIFY(UserTopics::of(QStringLiteral("bob")).matches(QStringLiteral("/lumo/remote/cmd/bob"), UserTopic::Command));
    for (const QString &unusable : { QString(), QStringLiteral("a/b"), QStringLiteral("#") }) {
        const UserTopics &topics = UserTopics::of(unusable);
        QVERIFY(topics.topic(UserTopic::Signal).isNull());
        // The signal topic with no id behind it. For an unusable id it must not count as that
        // user's topic.
        QVERIFY(!topics.matches(QStringLiteral("lumo/remote/signal/"), UserTopic::Signal));
    }
}

QTEST_GUILESS_MAIN(TestMqttEnvelope)
#include "tst_mqtt_envelope.moc"
