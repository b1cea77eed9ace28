// What builds against Qt 5 and Qt 6 must do alike where the two Qts differ:
// texts read up to a zero byte, and JSON numbers handed out as doubles.
#include "mqttprotocol.h"
#include "mqttvocabulary.h"
#include "sdkrpc.h"
#include "utf8text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>

using LumoMqtt::utf8UpToZero;

namespace {

// True when every number in the variant, also inside maps and lists, is a
// double.
bool onlyDoubles(const QVariant &value)
{
    // Qt 6 turns whole JSON numbers into 64-bit integers when converting them to variants, which
    // is what these cases catch.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return false;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        // Calls itself for each member, so numbers at greater depth are found too. An empty map
        // passes.
        return std::all_of(map.cbegin(), map.cend(), onlyDoubles);
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), onlyDoubles);
    }
    default:
        return true;
    }
}

} // namespace

class TestRecordsPortable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textUpToZero_data();
    void textUpToZero();
    void envelopeDataEndsAtZero();
    void numbersAreDoubles_data();
    void numbersAreDoubles();
};

void TestRecordsPortable::textUpToZero_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // QString treats null and empty as equal when comparing, so whether the result is null needs a
    // column of its own.
    QTest::addColumn<bool>("null");

    QTest::newRow("no zero") << QByteArray("{\"a\":1}") << QStringLiteral("{\"a\":1}") << false;
    // The length 8 covers the seven characters and the zero that ends the literal.
    QTest::newRow("terminating zero") << QByteArray("{\"a\":1}", 8) << QStringLiteral("{\"a\":1}") << false;
    QTest::newRow("zero then more") << QByteArray("ab\0cd", 5) << QStringLiteral("ab") << false;
    QTest::newRow("leading zero") << QByteArray("\0ab", 3) << QString(QLatin1String("")) << false;
    // Two bytes form the letter, then come the zero and one more byte. The cut must not split the
    // letter.
    QTest::newRow("multi-byte before zero") << QByteArray("\xc3\xbc\0x", 4) << QStringLiteral(u"ü") << false;
    // An empty input that is not null gives an empty text that is not null either. Only null bytes
    // give a null text.
    QTest::newRow("empty") << QByteArray("") << QString(QLatin1String("")) << false;
    QTest::newRow("null") << QByteArray() << QString() << true;
}

void TestRecordsPortable::textUpToZero()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, null);

    const QString decoded = utf8UpToZero(bytes);
    QCOMPARE(decoded, text);
    QCOMPARE(decoded.isNull(), null);
}

// The data text of an envelope ends at a zero byte in it, in the wire form
// and so in what the receiver reads.
void TestRecordsPortable::envelopeDataEndsAtZero()
{
    // The 21 bytes are two objects of ten characters with a zero between them. Without the length
    // the payload would already end at the zero, and the test would prove nothing.
    const MqttProtocol sent(LumoMqtt::Type::Rpc, LumoMqtt::Action::ReceiveUser, QString(),
                            QByteArray("{\"page\":3}\0{\"page\":4}", 21));
    const QJsonObject wire = QJsonDocument::fromJson(sent.toString()).object();
    QCOMPARE(wire.value(QStringLiteral("data")).toString(), QStringLiteral("{\"page\":3}"));

    // Takes the sender's wire form back in through the same cut, so the page read below is 3 from
    // the first object and not 4.
    const MqttProtocol received = MqttProtocol::fromJson(utf8UpToZero(sent.toString()));
    QCOMPARE(received.data(), QByteArray("{\"page\":3}"));
    QCOMPARE(received.value(QStringLiteral("page")).toInt(), 3);
}

void TestRecordsPortable::numbersAreDoubles_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("whole number") << QStringLiteral(R"({"k":3})") << QVariant(3.0);
    // Needs more than 32 bits, but is still exact as a double.
    QTest::newRow("negative time") << QStringLiteral(R"({"k":-1700000000123})") << QVariant(-1700000000123.0);
    QTest::newRow("fraction") << QStringLiteral(R"({"k":2.5})") << QVariant(2.5);
    QTest::newRow("in an object") << QStringLiteral(R"({"k":{"x":1,"y":"t"}})")
                                  << QVariant(QVariantMap{{"x", 1.0}, {"y", QStringLiteral("t")}});
    QTest::newRow("in nested arrays") << QStringLiteral(R"({"k":[1,[2,{"z":3}]]})")
                                      << QVariant(QVariantList{1.0, QVariantList{2.0, QVariantMap{{"z", 3.0}}}});
    // Digits in quotes must not become a number.
    QTest::newRow("text stays text") << QStringLiteral(R"({"k":"7"})") << QVariant(QStringLiteral("7"));
}

// Sdk::Rpc::value and MqttProtocol::value read payload members the same way.
void TestRecordsPortable::numbersAreDoubles()
{
    QFETCH(QString, json);
    QFETCH(QVariant, expected);

    Sdk::Rpc rpc;
    rpc.setData(json);
    // The envelope takes the payload as UTF-8 bytes, the RPC above takes it as text. Both must
    // return the same value for "k".
    const MqttProtocol envelope(LumoMqtt::Type::User, LumoMqtt::Action::Number, QString(), json.toUtf8());
    const QVariant values[] = {rpc.value(QStringLiteral("k")), envelope.value(QStringLiteral("k"))};
    for (const QVariant &value : values) {
        // The types are compared separately, because QVariant considers an integer 3 and a double
        // 3.0 equal.
        QCOMPARE(value.userType(), expected.userType());
        // The type check above sees only the outer map or list. This one looks at the numbers
        // inside as well.
        QVERIFY2(onlyDoubles(value), qPrintable(json));
        QCOMPARE(value, expected);
    }
}

QTEST_GUILESS_MAIN(TestRecordsPortable)
#include "tst_records_portable.moc"
