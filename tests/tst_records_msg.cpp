/*
 * Checks the message record: its constructors, reading and writing JSON, equality and transport in
 * a variant. Helpers build expected records that differ from the default in a few fields, and one
 * comparison goes through all fields, since equality alone looks only at the id. Reading is
 * lenient: unusable input leaves the affected field, or the whole record, at its default. The id
 * and the binary flag are not part of the JSON, so they are lost on the way from writer to reader.
 */
#include "sdkmsg.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Fills the fields that JSON carries and leaves id and binary flag at their defaults, so the
// record can be compared directly with a parsed one. Tests that need those two set them on top.
Sdk::Msg fullMsg()
{
    Sdk::Msg msg(QStringLiteral("alice"), QStringLiteral("bob"), 3, QStringLiteral("hello"));
    msg.setSenderName(QStringLiteral("Alice"));
    msg.setCreateTime(1700000000123);
    msg.setRemoveTime(-5);
    return msg;
}

// Equality looks at the id only, so field-wise checks are spelled out.
void compareFields(const Sdk::Msg &actual, const Sdk::Msg &expected)
{
    // The first differing field ends the comparison, but only in this helper and not in the
    // calling test.
    QCOMPARE(actual.sender(), expected.sender());
    QCOMPARE(actual.receiver(), expected.receiver());
    QCOMPARE(actual.id(), expected.id());
    QCOMPARE(actual.senderName(), expected.senderName());
    QCOMPARE(actual.content(), expected.content());
    QCOMPARE(actual.type(), expected.type());
    QCOMPARE(actual.isBinary(), expected.isBinary());
    QCOMPARE(actual.createTime(), expected.createTime());
    QCOMPARE(actual.removeTime(), expected.removeTime());
}

// The sender "s" is there to show that the rest of an object is still read when its type member is
// unusable.
Sdk::Msg withType(int type)
{
    return Sdk::Msg(QStringLiteral("s"), QString(), type, QString());
}

Sdk::Msg withCreateTime(qint64 time)
{
    Sdk::Msg msg(QStringLiteral("s"), QString(), 0, QString());
    msg.setCreateTime(time);
    return msg;
}

// The constructor takes no id, so it is set afterwards.
Sdk::Msg withId(const QString &id, const QString &content)
{
    Sdk::Msg msg(QString(), QString(), 0, content);
    msg.setId(id);
    return msg;
}

} // namespace

class TestMsgRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructors();
    void fromJson_data();
    void fromJson();
    void toJson();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void equality_data();
    void equality();
    void travelsInVariant();
};

void TestMsgRecord::constructors()
{
    // A default record has the same content as one built from empty strings and a zero type.
    compareFields(Sdk::Msg(), withId(QString(), QString()));
    const Sdk::Msg msg(QStringLiteral("a"), QStringLiteral("b"), 2, QStringLiteral("c"));
    QCOMPARE(msg.sender(), QStringLiteral("a"));
    QCOMPARE(msg.receiver(), QStringLiteral("b"));
    QCOMPARE(msg.type(), 2);
    QCOMPARE(msg.content(), QStringLiteral("c"));
    QVERIFY(msg.id().isEmpty());
    QVERIFY(msg.senderName().isEmpty());
    QVERIFY(!msg.isBinary());
    QCOMPARE(msg.createTime(), 0);
    QCOMPARE(msg.removeTime(), 0);
}

void TestMsgRecord::fromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<Sdk::Msg>("expected");

    QTest::newRow("every member")
        << QStringLiteral(R"({"type":3,"sender":"alice","receiver":"bob","senderName":"Alice",)"
                          R"("data":"hello","createTime":1700000000123,"removeTime":-5})")
        << fullMsg();
    // Both members are present in the text but must leave no trace: the expected record has an
    // empty id and is not binary.
    QTest::newRow("id and binary members ignored")
        << QStringLiteral(R"({"sender":"s","id":"m1","binary":true})") << withType(0);
    // Text is not converted for the type, unlike the creation time further down, where a string of
    // digits is accepted.
    QTest::newRow("type as text") << QStringLiteral(R"({"sender":"s","type":"3"})") << withType(0);
    // A fraction is neither rounded nor truncated, so 1.5 gives 0 and not 1 or 2.
    QTest::newRow("type fractional") << QStringLiteral(R"({"sender":"s","type":1.5})") << withType(0);
    QTest::newRow("type negative") << QStringLiteral(R"({"sender":"s","type":-2})") << withType(-2);
    // The number does not fit into an int and falls back to 0 instead of the largest value.
    QTest::newRow("type huge") << QStringLiteral(R"({"sender":"s","type":1e20})") << withType(0);
    QTest::newRow("createTime as digits")
        << QStringLiteral(R"({"sender":"s","createTime":"1700000000123"})") << withCreateTime(1700000000123);
    QTest::newRow("createTime as number")
        << QStringLiteral(R"({"sender":"s","createTime":42})") << withCreateTime(42);
    // From here on the creation time is unusable in different ways. It becomes 0 each time, while
    // the sender is kept.
    QTest::newRow("createTime as letters")
        << QStringLiteral(R"({"sender":"s","createTime":"soon"})") << withCreateTime(0);
    QTest::newRow("createTime as object")
        << QStringLiteral(R"({"sender":"s","createTime":{"t":1}})") << withCreateTime(0);
    QTest::newRow("createTime as boolean")
        << QStringLiteral(R"({"sender":"s","createTime":true})") << withCreateTime(0);
    QTest::newRow("createTime beyond 64 bits")
        << QStringLiteral(R"({"sender":"s","createTime":1e300})") << withCreateTime(0);
    // Other JSON types are not turned into text: the number 1 as sender gives an empty string, not
    // "1".
    QTest::newRow("strings of other types")
        << QStringLiteral(R"({"sender":1,"receiver":null,"senderName":[],"data":{}})") << Sdk::Msg();
    QTest::newRow("non-ASCII data")
        << QStringLiteral(u"{\"sender\":\"s\",\"data\":\"你好 – ü 😀\"}")
        << Sdk::Msg(QStringLiteral("s"), QString(), 0, QStringLiteral(u"你好 – ü 😀"));
    QTest::newRow("not JSON") << QStringLiteral("hello") << Sdk::Msg();
    QTest::newRow("empty text") << QString() << Sdk::Msg();
    // The object inside the array is not looked for, so even its sender is ignored.
    QTest::newRow("array") << QStringLiteral(R"([{"sender":"s"}])") << Sdk::Msg();
}

void TestMsgRecord::fromJson()
{
    QFETCH(QString, json);
    QFETCH(Sdk::Msg, expected);
    compareFields(Sdk::Msg::fromJson(json), expected);
}

void TestMsgRecord::toJson()
{
    Sdk::Msg msg = fullMsg();
    // Id and binary flag are set to show that they stay out of the JSON, which must have exactly
    // seven members.
    msg.setId(QStringLiteral("m1"));
    msg.setBinary(true);
    const QByteArray json = msg.toJson();
    // None of the values contains a space or a line break, so finding one would mean that the JSON
    // is not in compact form.
    QVERIFY(!json.contains(' '));
    QVERIFY(!json.contains('\n'));

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.size(), 7);
    QCOMPARE(object.value("type"), QJsonValue(3));
    QCOMPARE(object.value("sender"), QJsonValue("alice"));
    QCOMPARE(object.value("receiver"), QJsonValue("bob"));
    QCOMPARE(object.value("senderName"), QJsonValue("Alice"));
    QCOMPARE(object.value("data"), QJsonValue("hello"));
    // Times are written as numbers, although the reader also takes digits in a string. A double
    // holds this value exactly, since it is below 2^53.
    QVERIFY(object.value("createTime").isDouble());
    QCOMPARE(object.value("createTime").toDouble(), 1700000000123.0);
    QCOMPARE(object.value("removeTime").toDouble(), -5.0);
}

void TestMsgRecord::jsonRoundTrip_data()
{
    QTest::addColumn<Sdk::Msg>("msg");
    QTest::newRow("default") << Sdk::Msg();
    QTest::newRow("every field") << fullMsg();
    // The content looks like JSON itself and holds quotes, a line break and a backslash. It must
    // come back as plain text, neither parsed nor with its escapes changed.
    Sdk::Msg special(QStringLiteral(u"送信者"), QStringLiteral("r\"q"), -1, QStringLiteral("{\"a\":1}\n\\"));
    special.setSenderName(QStringLiteral(u"😀"));
    QTest::newRow("special characters") << special;
}

void TestMsgRecord::jsonRoundTrip()
{
    QFETCH(Sdk::Msg, msg);
    Sdk::Msg sent = msg;
    sent.setId(QStringLiteral("m-9"));
    sent.setBinary(true);
    // The expected side is the record without id and binary flag, because the copy loses both in
    // its JSON.
    compareFields(Sdk::Msg::fromJson(QString::fromUtf8(sent.toJson())), msg);
}

void TestMsgRecord::equality_data()
{
    QTest::addColumn<Sdk::Msg>("a");
    QTest::addColumn<Sdk::Msg>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same id, other content") << withId("m1", "x") << withId("m1", "y") << true;
    // Messages without an id are all equal to each other, whatever they say, so searching a list
    // by equality needs ids that are set.
    QTest::newRow("both ids empty") << withId(QString(), "x") << withId(QString(), "y") << true;
    QTest::newRow("different ids") << withId("m1", "x") << withId("m2", "x") << false;
    QTest::newRow("case of the id") << withId("M1", "x") << withId("m1", "x") << false;
}

void TestMsgRecord::equality()
{
    QFETCH(Sdk::Msg, a);
    QFETCH(Sdk::Msg, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
}

void TestMsgRecord::travelsInVariant()
{
    Sdk::Msg msg = fullMsg();
    msg.setId(QStringLiteral("m1"));
    // Compares field by field, since equality would already be satisfied by a matching id.
    compareFields(QVariant::fromValue(msg).value<Sdk::Msg>(), msg);
}

QTEST_GUILESS_MAIN(TestMsgRecord)
#include "tst_records_msg.moc"
