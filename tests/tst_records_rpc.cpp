/*
 * Pins down how Sdk::Rpc treats its data text as a JSON object, which fields cross into JSON and
 * back, and what a copy keeps. The payload tests set raw text through withData and then read or
 * extend it, while the whole-record tests start from fullRpc. Reading is compared with
 * compareJsonFields, with the time stamp and the binary part checked apart because JSON does not
 * carry them. Each test builds its own records, so no state passes from one to the next.
 */
#include "sdkrpc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Fills exactly the five fields that JSON carries and leaves time stamp and binary at their
// defaults. That lets the same record serve as the expected result of fromJson, which yields 0 and
// an empty array for those two.
Sdk::Rpc fullRpc()
{
    Sdk::Rpc rpc(12, QStringLiteral("alice"), QStringLiteral("room_video"),
                 QStringLiteral(R"({"page":3,"tool":"pen"})"));
    rpc.setId(QStringLiteral("rpc-1"));
    return rpc;
}

// QCOMPARE returns from the function it stands in, so a mismatch ends this helper, marks the test
// as failed and lets the caller run on.
void compareJsonFields(const Sdk::Rpc &actual, const Sdk::Rpc &expected)
{
    QCOMPARE(actual.type(), expected.type());
    QCOMPARE(actual.sender(), expected.sender());
    QCOMPARE(actual.receiver(), expected.receiver());
    QCOMPARE(actual.id(), expected.id());
    QCOMPARE(actual.data(), expected.data());
}

Sdk::Rpc withData(const QString &data)
{
    Sdk::Rpc rpc;
    rpc.setData(data);
    return rpc;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but fills the table for its namesake, which then runs once per row.
class TestRpcRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructors();
    void appendBuildsCompactObject();
    void appendReplacesMember();
    void appendTextLiteralIsString();
    void appendDiscardsNonObjectPayload_data();
    void appendDiscardsNonObjectPayload();
    void appendKeepsOtherMembers();
    void value_data();
    void value();
    void nonJsonPayloadHasNoMembers();
    void toJson();
    void fromJson_data();
    void fromJson();
    void jsonRoundTrip();
    void copyKeepsEveryField();
};

void TestRpcRecord::constructors()
{
    const Sdk::Rpc empty;
    QCOMPARE(empty.type(), 0);
    QCOMPARE(empty.timestamp(), quint64(0));
    QVERIFY(empty.sender().isEmpty() && empty.receiver().isEmpty() && empty.id().isEmpty());
    QVERIFY(empty.data().isEmpty() && empty.binary().isEmpty());

    const Sdk::Rpc two(4, QStringLiteral("s"));
    QCOMPARE(two.type(), 4);
    QCOMPARE(two.sender(), QStringLiteral("s"));
    QVERIFY(two.receiver().isEmpty());

    const Sdk::Rpc three(5, QStringLiteral("s"), QStringLiteral("r"));
    QCOMPARE(three.receiver(), QStringLiteral("r"));
    QVERIFY(three.data().isEmpty());

    const Sdk::Rpc four(6, QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("{}"));
    QCOMPARE(four.data(), QStringLiteral("{}"));
    QVERIFY(four.id().isEmpty() && four.binary().isEmpty());
    QCOMPARE(four.timestamp(), quint64(0));
}

void TestRpcRecord::appendBuildsCompactObject()
{
    Sdk::Rpc rpc;
    rpc.append(QStringLiteral("k"), QStringLiteral("v v"));
    QCOMPARE(rpc.data(), QStringLiteral(R"({"k":"v v"})"));

    Sdk::Rpc flags;
    flags.append(QStringLiteral("on"), true);
    QCOMPARE(flags.data(), QStringLiteral(R"({"on":true})"));
}

void TestRpcRecord::appendReplacesMember()
{
    Sdk::Rpc rpc;
    rpc.append(QStringLiteral("k"), QStringLiteral("text"));
    rpc.append(QStringLiteral("k"), 2);
    QCOMPARE(rpc.data(), QStringLiteral(R"({"k":2})"));
}

void TestRpcRecord::appendTextLiteralIsString()
{
    Sdk::Rpc rpc;
    // Plain char literals are the point here: a pointer converts to bool by a standard conversion,
    // which overload resolution prefers to a conversion through a QString constructor, so a
    // careless overload set would store true instead of the text.
    rpc.append("k", "text");
    rpc.append("u", "ü");
    QCOMPARE(rpc.value("k").userType(), int(QMetaType::QString));
    QCOMPARE(rpc.value("k").toString(), QStringLiteral("text"));
    QCOMPARE(rpc.value("u").toString(), QStringLiteral(u"ü"));
}

void TestRpcRecord::appendDiscardsNonObjectPayload_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("plain text") << QStringLiteral("hello");
    QTest::newRow("array") << QStringLiteral("[1,2]");
    QTest::newRow("number") << QStringLiteral("5");
    QTest::newRow("broken object") << QStringLiteral(R"({"a":)");
}

// The rows hold payloads that are not a JSON object, whether other JSON or no JSON at all. For
// them append starts afresh, so "hello" becomes {"k":1}.
void TestRpcRecord::appendDiscardsNonObjectPayload()
{
    QFETCH(QString, payload);
    Sdk::Rpc rpc = withData(payload);
    rpc.append(QStringLiteral("k"), 1);
    QCOMPARE(rpc.data(), QStringLiteral(R"({"k":1})"));
}

void TestRpcRecord::appendKeepsOtherMembers()
{
    Sdk::Rpc rpc = withData(QStringLiteral(R"({"a":{"b":[1,2]}})"));
    rpc.append(QStringLiteral("c"), false);
    const QJsonObject object = QJsonDocument::fromJson(rpc.data().toUtf8()).object();
    QCOMPARE(object.size(), 2);
    QCOMPARE(object.value("a").toObject().value("b").toArray().size(), 2);
    QCOMPARE(object.value("c"), QJsonValue(false));
}

void TestRpcRecord::value_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    // The type has its own column because QVariant equality converts between numeric types: an int
    // 2 equals a double 2.0 and would hide a wrong type.
    QTest::addColumn<int>("expectedType");

    QTest::newRow("string") << "s" << QVariant(QStringLiteral(u"字")) << int(QMetaType::QString);
    QTest::newRow("number") << "n" << QVariant(2.0) << int(QMetaType::Double);
    QTest::newRow("boolean") << "b" << QVariant(true) << int(QMetaType::Bool);
    QTest::newRow("object") << "o" << QVariant(QVariantMap{{"x", 1.0}}) << int(QMetaType::QVariantMap);
    QTest::newRow("array") << "a" << QVariant(QVariantList{1.0, QStringLiteral("y")})
                           << int(QMetaType::QVariantList);
    QTest::newRow("missing") << "none" << QVariant() << int(QMetaType::UnknownType);
}

void TestRpcRecord::value()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    QFETCH(int, expectedType);

    Sdk::Rpc rpc = withData(QStringLiteral(R"({"o":{"x":1},"a":[1,"y"]})"));
    rpc.append(QStringLiteral("s"), QStringLiteral(u"字"));
    rpc.append(QStringLiteral("n"), 2);
    rpc.append(QStringLiteral("b"), true);

    const QVariant actual = rpc.value(key);
    QCOMPARE(actual.userType(), expectedType);
    QCOMPARE(actual, expected);
    QCOMPARE(rpc.contains(key), expected.isValid());
}

void TestRpcRecord::nonJsonPayloadHasNoMembers()
{
    const Sdk::Rpc rpc = withData(QStringLiteral("k: v"));
    QVERIFY(!rpc.contains(QStringLiteral("k")));
    QVERIFY(!rpc.value(QStringLiteral("k")).isValid());
    // Reading leaves a payload that is not JSON untouched, unlike append, which replaces it.
    QCOMPARE(rpc.data(), QStringLiteral("k: v"));
}

void TestRpcRecord::toJson()
{
    Sdk::Rpc rpc = fullRpc();
    // Both values are set so that the count of five members below proves that toJson leaves them
    // out.
    rpc.setTimeStamp(99);
    rpc.setBinary(QByteArray("\x01\x02", 2));
    const QByteArray json = rpc.toJson();
    // None of the field values holds a blank or a line break, so one found here would come from
    // indented formatting.
    QVERIFY(!json.contains(' '));
    QVERIFY(!json.contains('\n'));

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.size(), 5);
    QCOMPARE(object.value("id"), QJsonValue("rpc-1"));
    QCOMPARE(object.value("type"), QJsonValue(12));
    QCOMPARE(object.value("sender"), QJsonValue("alice"));
    QCOMPARE(object.value("receiver"), QJsonValue("room_video"));
    // The payload travels as an escaped string, not as a nested object.
    QVERIFY(object.value("data").isString());
    QCOMPARE(object.value("data").toString(), fullRpc().data());
}

void TestRpcRecord::fromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<Sdk::Rpc>("expected");

    // The extra timestamp and binary members must be ignored: fullRpc sets neither, and fromJson()
    // checks for 0 and an empty array.
    QTest::newRow("every member")
        << QStringLiteral(R"({"id":"rpc-1","type":12,"sender":"alice","receiver":"room_video",)"
                          R"("data":"{\"page\":3,\"tool\":\"pen\"}","timestamp":5,"binary":"AA=="})")
        << fullRpc();
    // The type is taken from a JSON number only; the text "5" gives 0 rather than 5.
    QTest::newRow("type as text") << QStringLiteral(R"({"type":"5","sender":"s"})") << Sdk::Rpc(0, "s");
    QTest::newRow("type missing") << QStringLiteral(R"({"sender":"s"})") << Sdk::Rpc(0, "s");
    QTest::newRow("type negative") << QStringLiteral(R"({"type":-3})") << Sdk::Rpc(-3, QString());
    // Only text is accepted as data. A nested object is not turned back into text but leaves the
    // field empty.
    QTest::newRow("data as object") << QStringLiteral(R"({"type":1,"data":{"a":1}})") << Sdk::Rpc(1, QString());
    QTest::newRow("texts of other types")
        << QStringLiteral(R"({"id":7,"sender":true,"receiver":[]})") << Sdk::Rpc();
    QTest::newRow("non-ASCII")
        << QStringLiteral(u"{\"sender\":\"老师\",\"data\":\"é😀\"}")
        << Sdk::Rpc(0, QStringLiteral(u"老师"), QString(), QStringLiteral(u"é😀"));
    QTest::newRow("not JSON") << QStringLiteral("rpc") << Sdk::Rpc();
    QTest::newRow("empty text") << QString() << Sdk::Rpc();
    QTest::newRow("array") << QStringLiteral(R"([{"type":1}])") << Sdk::Rpc();
}

void TestRpcRecord::fromJson()
{
    QFETCH(QString, json);
    QFETCH(Sdk::Rpc, expected);
    const Sdk::Rpc rpc = Sdk::Rpc::fromJson(json);
    compareJsonFields(rpc, expected);
    QCOMPARE(rpc.timestamp(), quint64(0));
    QVERIFY(rpc.binary().isEmpty());
}

void TestRpcRecord::jsonRoundTrip()
{
    Sdk::Rpc rpc = fullRpc();
    rpc.setTimeStamp(1234);
    rpc.setBinary(QByteArray("bytes"));
    // Time stamp and binary, though set above, come back as defaults because the JSON in between
    // has no place for them.
    const Sdk::Rpc back = Sdk::Rpc::fromJson(QString::fromUtf8(rpc.toJson()));
    compareJsonFields(back, rpc);
    QCOMPARE(back.timestamp(), quint64(0));
    QVERIFY(back.binary().isEmpty());
}

void TestRpcRecord::copyKeepsEveryField()
{
    Sdk::Rpc rpc = fullRpc();
    rpc.setTimeStamp(std::numeric_limits<quint64>::max());
    // The length is explicit because the first byte is zero; without it the array would end there
    // and be empty.
    rpc.setBinary(QByteArray("\0x", 2));
    // The detour through QVariant copies the record, and unlike JSON it must keep time stamp and
    // binary too.
    const Sdk::Rpc copy = QVariant::fromValue(rpc).value<Sdk::Rpc>();
    compareJsonFields(copy, rpc);
    QCOMPARE(copy.timestamp(), std::numeric_limits<quint64>::max());
    QCOMPARE(copy.binary(), QByteArray("\0x", 2));
}

// This main creates a QCoreApplication and no GUI, so the tests run without a display. The moc
// file is included below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestRpcRecord)
#include "tst_records_rpc.moc"
