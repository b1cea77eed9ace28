// Every fast reader of broker messages against the reference reading
// (QJsonDocument level by level, fuzz/readingcheck.h): one value at a time
// put at each level of a device message, where the readers must agree on
// every field; then the differences from a plain QJsonDocument reading that
// the library makes on purpose.

#include "../fuzz/readingcheck.h"

#include "envelopedata.h"
#include "sdkmsg.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

namespace {

// A JSON string of the bytes as they are: quotes, backslashes and control
// characters escaped, every other byte kept, so that what a level holds
// reaches it unchanged.
QByteArray jsonString(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += QByteArray("\\u00") + QByteArray::number(int(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

QByteArray envelope(const QByteArray &members, const QByteArray &data)
{
    return "{\"id\":\"17\",\"platform\":\"linux\"," + members + ",\"data\":" + jsonString(data) + "}";
}

const QByteArray DeviceMembers = R"("source":"arm","type":"chat","action":"receive-group","sender":"{}")";

// A chat's data around the message text.
QByteArray chatData(const QByteArray &msg)
{
    return "{\"roomid\":\"r_video\",\"msg\":" + jsonString(msg) + "}";
}

// `value` at each level of a device message, in every member that the
// readers take at that level.
enum class Level { Envelope, Data, Chat, Rpc, User, History, Command };

// A history answer whose header members and first entry hold `value`.
QByteArray historyWith(const char *type, const char *entries, const QByteArray &entry, const QByteArray &value)
{
    return envelope(QByteArray(R"("source":"arm","type":")") + type + R"(","action":"ack-group-history","sender":"{}")",
                    "{\"code\":" + value + ",\"error\":" + value + ",\"msgid\":" + value + ",\"uuid\":" + value
                        + ",\"roomid\":" + value + ",\"count\":" + value + ",\"" + entries + "\":["
                        + jsonString(entry) + "," + jsonString("{}") + "]}");
}

QByteArray messageWith(Level level, const QByteArray &value)
{
    switch (level) {
    case Level::Envelope:
        return "{\"id\":" + value + ",\"platform\":" + value + ",\"source\":" + value + ",\"type\":" + value
            + ",\"action\":" + value + ",\"sender\":" + value + ",\"data\":" + jsonString(chatData("{}")) + "}";
    case Level::Data:
        return envelope(DeviceMembers, "{\"roomid\":" + value + ",\"msg\":\"{}\",\"rpc\":\"{}\",\"user\":" + value + "}");
    case Level::Chat:
        return envelope(DeviceMembers, chatData("{\"sender\":" + value + ",\"receiver\":" + value + ",\"senderName\":"
                                                + value + ",\"data\":" + value + ",\"type\":" + value
                                                + ",\"createTime\":" + value + "}"));
    case Level::Rpc:
        return envelope(R"("source":"arm","type":"rpc","action":"receive-group","sender":"{}")",
                        "{\"roomid\":\"r_video\",\"rpc\":"
                            + jsonString("{\"id\":" + value + ",\"sender\":" + value + ",\"data\":" + value
                                         + ",\"type\":" + value + "}")
                            + "}");
    case Level::History:
        return historyWith("chat", "msg", "{\"data\":" + value + ",\"createTime\":" + value + "}", value);
    case Level::Command:
        return envelope(R"("source":"arm","type":"page","action":"next","sender":"{}")",
                        "{\"roomid\":" + value + ",\"page\":" + value + "}");
    case Level::User:
        return envelope(R"("source":"arm","type":"user","action":"list","sender":"{}")",
                        "{\"roomid\":\"r_video\",\"user\":["
                            + jsonString("{\"userId\":" + value + ",\"name\":" + value + ",\"headImg\":" + value
                                         + ",\"role\":" + value + ",\"video\":true}")
                            + "]}");
    }
    return QByteArray();
}

} // namespace

class TestMqttReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueAtEachLevel_data();
    void valueAtEachLevel();
    void wholeMessage_data();
    void wholeMessage();
    void intendedDifferences();
};

void TestMqttReaders::valueAtEachLevel_data()
{
    QTest::addColumn<QByteArray>("payload");

    const QByteArray bom = "\xef\xbb\xbf";
    const QList<QPair<const char *, QByteArray>> values {
        { "lone low surrogate", R"("x\udc00")" },
        { "lone low surrogate alone", R"("\udfff")" },
        { "lone high surrogate", R"("\ud800x")" },
        { "lone high surrogate at the end", R"("x\udbff")" },
        { "surrogate pair", R"("\ud83d\ude00")" },
        { "surrogate pair reversed", R"("\ude00\ud83d")" },
        { "escaped zero", R"("a\u0000b")" },
        { "escaped byte-order mark first", R"("\ufeffpc")" },
        { "escaped byte-order mark alone", R"("\ufeff")" },
        { "raw byte-order mark first", "\"" + bom + "pc\"" },
        { "raw byte-order mark alone", "\"" + bom + "\"" },
        { "raw byte-order mark twice", "\"" + bom + bom + "pc\"" },
        { "raw byte-order mark, then an escape", "\"" + bom + "a\\n\"" },
        { "raw byte-order mark inside", "\"a" + bom + "b\"" },
        { "Hangul, whose UTF-8 starts as a surrogate's", "\"\xed\x95\x9c\xed\x9f\xbf\"" },
        { "empty string", R"("")" },
        { "digits", R"("5")" },
        { "whole number", "5" },
        { "number with an exponent", "1e3" },
        { "negative zero", "-0" },
        { "fraction", "2.5" },
        { "beyond 64 bits", "18446744073709551616" },
        { "significand rounding up past 64 bits", "184467440737095516159" },
        { "many digits", "0.1000000000000000055511151231257827021181583404541015625" },
        { "beyond double", "1e400" },
        { "below double", "-1e-400" },
        { "true", "true" },
        { "false", "false" },
        { "null", "null" },
        { "object", R"({"a":"b"})" },
        { "array", R"([1,"x"])" },
    };
    const QList<QPair<const char *, Level>> levels {
        { "envelope", Level::Envelope }, { "data", Level::Data }, { "chat", Level::Chat },
        { "rpc", Level::Rpc },           { "user", Level::User },       { "history", Level::History },
        { "command", Level::Command },
    };
    for (const auto &[levelName, level] : levels) {
        for (const auto &[valueName, value] : values)
            QTest::addRow("%s: %s", levelName, valueName) << messageWith(level, value);
    }
}

void TestMqttReaders::valueAtEachLevel()
{
    QFETCH(QByteArray, payload);
    const QStringList differences = ReadingCheck::differences(payload);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
}

// Messages whose shape matters beyond one value: where a value stands in a
// long text, member names, and the text around the envelope.
void TestMqttReaders::wholeMessage_data()
{
    QTest::addColumn<QByteArray>("payload");

    const QByteArray bom = "\xef\xbb\xbf";
    // Long texts are decoded a chunk of 4096 bytes at a time, and payloads
    // from 64 KiB on are read in place.
    const QByteArray chunk(4096, 'x');
    const QByteArray past64k(70000, 'y');
    const auto longChat = [](const QByteArray &content) {
        return envelope(DeviceMembers, chatData("{\"data\":\"" + content + "\"}"));
    };
    QTest::newRow("raw byte-order mark at a chunk's start") << longChat(chunk + bom + past64k);
    QTest::newRow("escaped byte-order mark at a chunk's start") << longChat(chunk + "\\ufeff" + past64k);
    QTest::newRow("lone surrogate at a chunk's start") << longChat(chunk + "\\udc00" + past64k);
    QTest::newRow("surrogate pair across a chunk's end") << longChat(chunk.chopped(1) + "\\ud83d\\ude00" + past64k);
    QTest::newRow("byte-order mark after 64 KiB") << longChat(past64k + bom + "z");
    QTest::newRow("long room id, not a string")
        << envelope(DeviceMembers, "{\"roomid\":1e3,\"pad\":\"" + past64k + "\",\"msg\":\"{}\"}");
    QTest::newRow("long data with a lone surrogate")
        << envelope(DeviceMembers, "{\"roomid\":\"r\\udc00\",\"msg\":\"{\\\"data\\\":\\\"" + past64k + "\\\"}\"}");

    QTest::newRow("byte-order mark before the envelope") << bom + envelope(DeviceMembers, chatData("{}"));
    QTest::newRow("two byte-order marks before the envelope") << bom + bom + envelope(DeviceMembers, chatData("{}"));
    QTest::newRow("byte-order mark before the data")
        << envelope(DeviceMembers, bom + chatData("{\"data\":\"hi\"}"));
    QTest::newRow("byte-order mark before the message")
        << envelope(DeviceMembers, "{\"roomid\":\"r_video\",\"msg\":\"" + bom + "{}\"}");
    QTest::newRow("envelope member name after a byte-order mark")
        << QByteArray("{\"" + bom + "type\":\"chat\",\"" + bom + "source\":\"pc\",\"data\":\"{}\"}");
    QTest::newRow("data member name after a byte-order mark")
        << envelope(DeviceMembers, "{\"" + bom + "roomid\":\"r_video\",\"msg\":\"{}\"}");
    QTest::newRow("message member name after a byte-order mark")
        << envelope(DeviceMembers, chatData("{\"" + bom + "data\":\"hi\"}"));
    QTest::newRow("user member name after a byte-order mark")
        << envelope(DeviceMembers, "{\"user\":" + jsonString("{\"" + bom + "userId\":\"u1\"}") + "}");
    QTest::newRow("member names with lone surrogates")
        << envelope(DeviceMembers, chatData(R"({"\udc00":"a","\udc01":"b","data":"hi"})"));
    const auto history = [](const QByteArray &entries) {
        return envelope(R"("source":"arm","type":"rpc","action":"ack-user-history","sender":"{}")",
                        "{\"count\":2,\"rpc\":" + entries + "}");
    };
    const QByteArray rpc = jsonString(R"({"type":5,"data":"x"})");
    QTest::newRow("history longer than the limit") << history("[" + rpc + "," + rpc + "," + rpc + "," + rpc + "]");
    QTest::newRow("history of no entry") << history("[]");
    QTest::newRow("history entry not a string") << history("[" + rpc + ",5]");
    QTest::newRow("history entries not a list") << history(rpc);
    QTest::newRow("history entry not an object") << history("[\"[1]\"]");
    QTest::newRow("history entry empty") << history("[\"\"]");
    QTest::newRow("zero byte after the envelope")
        << envelope(DeviceMembers, chatData("{\"data\":\"hi\"}")) + QByteArray("\0\xef\xbb\xbf", 4);
}

void TestMqttReaders::wholeMessage()
{
    QFETCH(QByteArray, payload);
    const QStringList differences = ReadingCheck::differences(payload);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
}

// Where the library reads on purpose otherwise than a plain QJsonDocument
// reading of the bytes would.
void TestMqttReaders::intendedDifferences()
{
    // A malformed byte after a backslash: Qt's reader takes it unchecked,
    // into a character that is none; the library reads the payload as its
    // decoded text, which then does not parse, and the message is dropped.
    const QByteArray malformedEscape = "{\"type\":\"a\\\xc3" "b\"}";
    QVERIFY(!QJsonDocument::fromJson(malformedEscape).object().value(QLatin1String("type")).toString().isEmpty());
    QCOMPARE(LumoMqtt::parseEnvelope(malformedEscape).type(), QString());
    QVERIFY(ReadingCheck::differences(malformedEscape).isEmpty());

    // Counts that no list can have are dropped, where value().toInt()
    // would read some number.
    for (const char *count : { "-3", "2.5", "\"x\"", "1e10" }) {
        const MqttProtocol message(QStringLiteral("user"), QStringLiteral("number"), QString(),
                                   QByteArray("{\"number\":") + count + "}");
        int read = -1;
        QVERIFY2(!LumoMqtt::EnvelopeData(message).readCount(QLatin1String("number"), &read), count);
    }

    // A time at or beyond ±2^63 ms reads 0, where the conversion to qint64
    // has no result.
    for (const char *time : { "9223372036854775808", "-9.3e18", "1e300" }) {
        const Sdk::Msg msg = Sdk::Msg::fromJson(QString::fromLatin1(R"({"createTime":%1})").arg(QLatin1String(time)));
        QCOMPARE(msg.createTime(), qint64(0));
    }
}

QTEST_GUILESS_MAIN(TestMqttReaders)
#include "tst_mqtt_readers.moc"
