// The value records written to a debug stream, as an application logging
// them with qDebug() sees them.
#include <lumosdk.h>

#include <QDebug>
#include <QTest>

namespace {

// The temporary QDebug ends with its statement, which flushes everything into text before it is
// read. QDebug adds a space after each item, and trimmed() takes the last one off so that the
// expected strings need none.
template<typename Record>
QString debugText(const Record &record)
{
    QString text;
    QDebug(&text) << record;
    return text.trimmed();
}

} // namespace

// The rows hold finished text: records_data() does the formatting and records() only compares, so
// one test method serves records of different types.
class TestPublicDebug : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void records_data();
    void records();
};

// Defined after the class, which moc then has read before the raw strings.
void TestPublicDebug::records_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("expected");

    // The first, fourth and sixth flags are set and come out as video, audioMute and hand; flags
    // that are false are not written.
    Sdk::User user(QStringLiteral("u1"), 1, QStringLiteral("Ada"), true, false, false, true, false, true, false);
    user.setLoginId(QStringLiteral("login-3"));
    QTest::newRow("user") << debugText(user)
                          << R"(Sdk::User("u1", "Ada", role 1, video, audioMute, hand, login "login-3"))";
    // With no flags and no login id, both parts are left out, while the empty id and name still
    // show as "".
    QTest::newRow("default user") << debugText(Sdk::User()) << R"(Sdk::User("", "", role 0))";

    Sdk::Msg msg(QStringLiteral("a"), QStringLiteral("b"), 0, QStringLiteral("hello"));
    msg.setId(QStringLiteral("m1"));
    msg.setSenderName(QStringLiteral("Al"));
    msg.setCreateTime(1700000000000);
    QTest::newRow("message") << debugText(msg)
                             << R"(Sdk::Msg("m1", type 0, from "a" "Al", to "b", at 1700000000000, "hello"))";
    // The same message marked binary shows only the length of its content: "hello" becomes 5
    // characters.
    msg.setBinary(true);
    QTest::newRow("binary message")
        << debugText(msg)
        << R"(Sdk::Msg("m1", type 0, from "a" "Al", to "b", at 1700000000000, 5 characters of binary content))";

    Sdk::Rpc rpc(7, QStringLiteral("s1"), QStringLiteral("room_video"));
    // The quotes inside the JSON are expected escaped, as QDebug writes a quoted string.
    rpc.setData(QStringLiteral(R"({"hand":true})"));
    QTest::newRow("rpc") << debugText(rpc)
                         << R"(Sdk::Rpc("", type 7, from "s1", to "room_video", at 0, "{\"hand\":true}"))";

    // No error is set here, so none is expected in the text; the next row sets one and expects it
    // after the code.
    ChatMsgHistory history;
    history.roomId = QStringLiteral("r");
    history.count = 1;
    history.msgs << Sdk::Msg(QStringLiteral("a"), QString(), 0, QStringLiteral("x"));
    QTest::newRow("chat history")
        << debugText(history)
        << R"(ChatMsgHistory(code 0, room "r", user "", cursor "", count 1, [Sdk::Msg("", type 0, from "a" "", to "", at 0, "x")]))";
    RpcMsgHistory rpcs;
    rpcs.code = -1;
    rpcs.error = QStringLiteral("no room");
    QTest::newRow("rpc history") << debugText(rpcs)
                                 << R"(RpcMsgHistory(code -1, error "no room", room "", user "", cursor "", count 0, []))";

    // "windows" and "pc" are not passed in here: the envelope supplies them itself.
    MqttProtocol envelope(QStringLiteral("chat"), QStringLiteral("send-group"), QStringLiteral("{}"),
                          QByteArray("{\"roomid\":\"r\"}"));
    envelope.setId(QStringLiteral("42"));
    QTest::newRow("envelope")
        << debugText(envelope)
        << R"(MqttProtocol("chat"/"send-group", id "42", "windows"/"pc", sender "{}", data "{\"roomid\":\"r\"}"))";
    // The empty fourth argument leaves no trace in the text.
    QTest::newRow("sender") << debugText(LumoMqtt::Sender(QStringLiteral("u1"), 2, QStringLiteral("Sam"), QString()))
                            << R"(LumoMqtt::Sender("u1", "Sam", role 2))";
}

void TestPublicDebug::records()
{
    QFETCH(QString, written);
    QFETCH(QString, expected);
    QCOMPARE(written, expected);
}

QTEST_GUILESS_MAIN(TestPublicDebug)
#include "tst_public_debug.moc"
