// MsgSession in device mode, against a private mosquitto broker: what each
// operation puts on the wire (seen by a second, bare client playing the
// classroom device), and how the device's messages on each topic become
// MsgSession signals or engine calls.

#include "allsignals.h"
#include "boardrecord.h"
#include "loginsession.h"
#include "logcapture.h"
#include "testbroker.h"
#include "mqttpeer.h"
#include "mqttsession.h"
#include "msgsession.h"
#include "sdksession.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace lb = rtc::loopback;
using LumoMqtt::BoardRecord;

namespace {

// The user id is the last level of each topic below, so these constants and selfUser() have to
// change together.
const QString Self = QStringLiteral("teacher-1");
// The room id that LoginSession reports after joinRoom("class7"); initTestCase() checks that the
// two agree.
const QString CurrentRoom = QStringLiteral("class7_video");
const QString SignalTopic = QStringLiteral("lumo/remote/signal/teacher-1");
const QString CommandTopic = QStringLiteral("/lumo/remote/cmd/teacher-1");
// The library publishes board records on BoardOutTopic; those of the device come in on
// BoardInTopic, which has the extra level "arm". The two carry different record layouts, see
// expectedBoardBytes() and paintBytes().
const QString BoardOutTopic = QStringLiteral("lumo/remote/board/teacher-1");
const QString BoardInTopic = QStringLiteral("lumo/remote/board/arm/teacher-1");

MsgSession *session()
{
    return MsgSession::getInstance();
}

// checkEnvelope() expects these values in the sender of each envelope: the 1 as role, the name,
// and the head image as avatar.
Sdk::User selfUser()
{
    Sdk::User user(Self, 1, QStringLiteral("Tea Cher"), false, false, false, false, false, false, false);
    user.setHeadImg(QStringLiteral("http://img/1.png"));
    return user;
}

// Compact text has no blanks or line breaks, so it can also be compared byte for byte, as
// commands() does.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that is no JSON object becomes an object with the one key __unparsed. An empty object would
// hide the failure wherever few or no members are expected; this one fails the key comparison and
// shows the text.
QJsonObject parseObject(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject{{QStringLiteral("__unparsed"), QString::fromUtf8(text)}};
    return doc.object();
}

// An envelope as the device writes it; built by hand, so that the test does
// not rest on the library's own envelope code.
QByteArray deviceEnvelope(const QString &type, const QString &action, const QJsonObject &data,
                          const QString &source = QStringLiteral("arm"))
{
    // Sender and data are strings that hold JSON text, not nested objects. A message inside data
    // is text once more, so a chat content lies three levels of escaping deep.
    const QJsonObject sender{{"uuid", "arm-1"}, {"role", 0}, {"name", "Device"}, {"avatar", ""}};
    QJsonObject envelope{{"id", "1700000000000"}, {"platform", "linux"}, {"source", source},
                         {"type", type},          {"action", action},    {"sender", QString::fromUtf8(compact(sender))}};
    envelope.insert(QStringLiteral("data"), QString::fromUtf8(compact(data)));
    return compact(envelope);
}

// Has no id member, so a received message must come out with an empty id. The creation time needs
// more than 32 bits, which shows up a conversion through int.
QString msgText(const QString &content, const QString &sender = QStringLiteral("alice"))
{
    const QJsonObject msg{{"type", 1},           {"sender", sender},         {"receiver", Self},
                          {"senderName", "Alice"}, {"data", content},        {"createTime", qint64(1700000000123)},
                          {"removeTime", 0}};
    return QString::fromUtf8(compact(msg));
}

// The data member is itself a string of JSON text and must be handed on unparsed.
QString rpcText(const QString &id, int type)
{
    const QJsonObject rpc{{"id", id}, {"type", type}, {"sender", "alice"}, {"receiver", Self},
                          {"data", "{\"k\":1}"}};
    return QString::fromUtf8(compact(rpc));
}

// A JSON document holds an object or an array at its top, so a bare value is wrapped to be
// printed: 5 becomes {"v":5}.
QString describe(const QJsonValue &value)
{
    return QString::fromUtf8(compact(QJsonObject{{"v", value}}));
}

// Compares data members with their JSON types. An expected object stands for
// a string member that holds the compact JSON text of that object.
void compareMembers(const QJsonObject &actual, const QJsonObject &expected)
{
    // keys() returns the keys sorted, so the order of members does not matter, while a missing or
    // an additional one fails.
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QJsonValue value = actual.value(it.key());
        // An expected object means that the actual member is text: it must be a string, which is
        // parsed and compared member by member. sentMsg() inside the expected data is checked this
        // way.
        if (it.value().isObject()) {
            QVERIFY2(value.isString(), qPrintable(it.key() + QLatin1String(" is not a string")));
            compareMembers(parseObject(value.toString().toUtf8()), it.value().toObject());
            // A failed check in the nested call returns from that call alone; without this the
            // loop would go on and report further failures.
            if (QTest::currentTestFailed())
                return;
            continue;
        }
        // The types have to agree as well, so the number 1 does not pass for true or for "1".
        QVERIFY2(value.type() == it.value().type() && value == it.value(),
                 qPrintable(it.key() + QLatin1String(": ") + describe(value) + QLatin1String(" != ")
                            + describe(it.value())));
    }
}

// Checks one envelope published by the library and returns its data object.
QJsonObject checkEnvelope(const QByteArray &payload, const QString &type, const QString &action)
{
    // The checks sit in a lambda because a failing QCOMPARE or QVERIFY executes a plain return,
    // which a function with a result does not allow. After a failure the data is still parsed and
    // returned, so callers look at currentTestFailed() before they use it.
    const QJsonObject envelope = parseObject(payload);
    [&] {
        QCOMPARE(envelope.value("type").toString(), type);
        QCOMPARE(envelope.value("action").toString(), action);
        // Source and platform are fixed words on the wire, expected to be "pc" and "windows"
        // whatever system the test runs on. The source tells the library's own messages from the
        // device's "arm".
        QCOMPARE(envelope.value("source").toString(), QStringLiteral("pc"));
        QCOMPARE(envelope.value("platform").toString(), QStringLiteral("windows"));
        QVERIFY(envelope.value("id").isString());
        QVERIFY(envelope.value("sender").isString());
        compareMembers(parseObject(envelope.value("sender").toString().toUtf8()),
                       QJsonObject{{"uuid", Self}, {"role", 1}, {"name", "Tea Cher"}, {"avatar", "http://img/1.png"}});
        QVERIFY(envelope.value("data").isString());
    }();
    return parseObject(envelope.value("data").toString().toUtf8());
}

QByteArray paintBytes(const QString &sender, qint32 type, const QByteArray &data, qint64 timestamp)
{
    // QDataStream writes a string as its byte length and UTF-16BE, the data as a four-byte length
    // and its bytes, and the numbers big-endian. Type and timestamp must be exactly 32 and 64 bits
    // wide, or the fields after them would shift.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QStringLiteral("lead") << sender << type << data << timestamp;
    return bytes;
}

// The board record spelled out byte by byte: it is a wire format.
QByteArray expectedBoardBytes()
{
    // The literal is split after \x00 where a hex digit follows, since "\x001" would be read as
    // one escape. The length must be given because of the zero bytes: room id 8, type 4, data 4 +
    // 5, two flags, save type 4, transmit 1, together 28.
    return QByteArray("\x00\x00\x00\x04\x00r\x00"
                      "1"                        // room id "r1": byte length, UTF-16BE
                      "\x00\x00\x00\x08"         // type 8
                      "\x00\x00\x00\x05"
                      "ab\x00"
                      "cd"                       // data, zero byte included
                      "\x01\x00"                 // binary, self
                      "\x00\x00\x00\x01"         // save type 1
                      "\x01",                    // transmit
                      28);
}

// One device-path operation: what it publishes where, and a check that it
// returns 0 and leaves its in-out argument alone.
struct DeviceOperation
{
    const char *name;
    QString topic;
    QString type;
    QString action;
    // The exact set of members expected in data; a nested object stands for a string of its JSON
    // text, as compareMembers() reads it.
    QJsonObject data;
    // Makes the call when the test row runs, not when the table is built, and so needs no
    // captures. True means that the result and the argument were as required.
    std::function<bool()> runUnchanged;
};

// Lists no id although msgToSend() sets one: the members must match exactly, so the test fails if
// the id is published with the message.
QJsonObject sentMsg()
{
    return QJsonObject{{"type", 1},           {"sender", Self},           {"receiver", "u2"},
                       {"senderName", "Tea"}, {"data", "hi \"there\""},   {"createTime", qint64(1700000000123)},
                       {"removeTime", 0}};
}

Sdk::Msg msgToSend()
{
    // The quotes in the content have to survive being escaped at each level of the envelope. The
    // id "keep-id" is there to reveal a call that writes a new id into the caller's message.
    Sdk::Msg msg(Self, QStringLiteral("u2"), 1, QStringLiteral("hi \"there\""));
    msg.setSenderName(QStringLiteral("Tea"));
    msg.setCreateTime(1700000000123);
    msg.setId(QStringLiteral("keep-id"));
    return msg;
}

// Other than a chat message, an rpc is sent with its id. The id also stands beside it as msgid in
// the data of the two send operations.
QJsonObject sentRpc()
{
    return QJsonObject{{"id", "r-1"}, {"type", 42}, {"sender", Self}, {"receiver", "u4"}, {"data", "{\"k\":1}"}};
}

Sdk::Rpc rpcToSend()
{
    Sdk::Rpc rpc(42, Self, QStringLiteral("u4"), QStringLiteral("{\"k\":1}"));
    rpc.setId(QStringLiteral("r-1"));
    return rpc;
}

// The msgid is fixed to "m-5", the value the history operations pass in their in-out argument; the
// two must stay the same.
QJsonObject historyQuery(const QString &roomId, int type, qint64 start, qint64 end, int maxNum)
{
    return QJsonObject{{"roomid", roomId}, {"type", type},     {"starttime", start},
                       {"endtime", end},   {"maxnum", maxNum}, {"msgid", "m-5"}};
}

// Takes the object by value and returns the changed copy, so a row can be derived from
// historyQuery() within one expression.
QJsonObject withMember(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

std::vector<DeviceOperation> deviceOperations()
{
    // Each row pairs the published form with the call that must produce it. Flags and numbers are
    // varied between related calls, so that two swapped arguments do not go unnoticed.
    std::vector<DeviceOperation> ops;
    // The 2 in the call becomes savetype and true becomes self; the group call below uses false
    // and 1.
    ops.push_back({"sendChatMsg", SignalTopic, "chat", "send-user",
                   {{"roomid", CurrentRoom}, {"self", true}, {"savetype", 2}, {"msg", sentMsg()}},
                   [] {
                       Sdk::Msg msg = msgToSend();
                       return session()->sendChatMsg(msg, true, 2) == 0 && msg.id() == QLatin1String("keep-id");
                   }});
    ops.push_back({"sendGroupChatMsg", SignalTopic, "chat", "send-group",
                   // the current room, not the group named in the call
                   {{"roomid", CurrentRoom}, {"self", false}, {"savetype", 1}, {"msg", sentMsg()}},
                   [] {
                       Sdk::Msg msg = msgToSend();
                       return session()->sendGroupChatMsg(QStringLiteral("other-group"), msg, false, 1) == 0
                           && msg.id() == QLatin1String("keep-id");
                   }});
    ops.push_back({"getChatMsgHistory", SignalTopic, "chat", "ask-user-history",
                   // the own user id, not the one asked about; no option
                   withMember(historyQuery(CurrentRoom, 3, 100, 1700000000000, 50), "uuid", Self),
                   [] {
                       QString msgId = QStringLiteral("m-5");
                       return session()->getChatMsgHistory(QStringLiteral("someone-else"), 3, 100, 1700000000000, 50,
                                                           msgId, 1)
                           == 0
                           && msgId == QLatin1String("m-5");
                   }});
    ops.push_back({"getGroupMsgHistory", SignalTopic, "chat", "ask-group-history",
                   historyQuery("grp-9", 0, 1, 2, 10),
                   [] {
                       QString msgId = QStringLiteral("m-5");
                       return session()->getGroupMsgHistory(QStringLiteral("grp-9"), 0, 1, 2, 10, msgId, 1) == 0
                           && msgId == QLatin1String("m-5");
                   }});
    // The two flags follow each other in the call: true, false, 2 become binary, self and
    // savetype. sendGroupRpc below turns them round to false, true, 1.
    ops.push_back({"sendUserRpc", SignalTopic, "rpc", "send-user",
                   {{"roomid", CurrentRoom},
                    {"binary", true},
                    {"self", false},
                    {"savetype", 2},
                    {"msgid", "r-1"},
                    {"rpc", sentRpc()}},
                   [] {
                       Sdk::Rpc rpc = rpcToSend();
                       return session()->sendUserRpc(rpc, true, false, 2) == 0 && rpc.id() == QLatin1String("r-1");
                   }});
    ops.push_back({"sendGroupRpc", SignalTopic, "rpc", "send-group",
                   // the current room, not the room named in the call
                   {{"roomid", CurrentRoom},
                    {"binary", false},
                    {"self", true},
                    {"savetype", 1},
                    {"transmit", true},
                    {"msgid", "r-1"},
                    {"rpc", sentRpc()}},
                   [] {
                       Sdk::Rpc rpc = rpcToSend();
                       return session()->sendGroupRpc(QStringLiteral("other-room"), rpc, false, true, 1, true) == 0
                           && rpc.id() == QLatin1String("r-1");
                   }});
    // The argument order differs from the chat calls: after type, start and end come the message
    // id, an option, and the maximum last. Here 4, 10, 20, 0, 30 give type 4, times 10 and 20,
    // maxnum 30; the option 0 is not published.
    ops.push_back({"getUserRpcHistory", SignalTopic, "rpc", "ask-user-history",
                   withMember(historyQuery(CurrentRoom, 4, 10, 20, 30), "uuid", Self),
                   [] {
                       QString msgId = QStringLiteral("m-5");
                       return session()->getUserRpcHistory(QStringLiteral("x"), 4, 10, 20, msgId, 0, 30) == 0
                           && msgId == QLatin1String("m-5");
                   }});
    ops.push_back({"getGroupRpcHistory", SignalTopic, "rpc", "ask-group-history",
                   historyQuery("grp-2", 5, 11, 21, 31),
                   [] {
                       QString msgId = QStringLiteral("m-5");
                       return session()->getGroupRpcHistory(QStringLiteral("grp-2"), 5, 11, 21, msgId, 1, 31) == 0
                           && msgId == QLatin1String("m-5");
                   }});
    // The two delete operations differ in deletetype, 2 for the user and 0 for the group, and the
    // group one uses the group named in the call. Both publish times of 0.
    ops.push_back({"deleteUserRpc", SignalTopic, "rpc", "del-user",
                   {{"roomid", CurrentRoom},
                    {"type", 6},
                    {"deleteway", 1},
                    {"deletetype", 2},
                    {"starttime", 0},
                    {"endtime", 0}},
                   [] { return session()->deleteUserRpc(6) == 0; }});
    ops.push_back({"deleteGroupRpc", SignalTopic, "rpc", "del-group",
                   {{"roomid", "grp-3"}, {"type", 6}, {"deleteway", 1}, {"deletetype", 0}, {"starttime", 0}, {"endtime", 0}},
                   [] { return session()->deleteGroupRpc(QStringLiteral("grp-3"), 6) == 0; }});
    // The one operation here on the command topic. The data is the caller's JSON, and its roomid
    // "any" must go out as given and not be replaced by the current room.
    ops.push_back({"senMqttCmd", CommandTopic, "lock", "start",
                   {{"roomid", "any"}, {"k", 1}},
                   [] {
                       session()->senMqttCmd(QStringLiteral("lock"), QStringLiteral("start"),
                                             QByteArray("{\"k\":1,\"roomid\":\"any\"}"));
                       return true;
                   }});
    return ops;
}

const std::vector<DeviceOperation> &operations()
{
    // Built once, on first use, so an index from operationPublishes_data() means the same row in
    // operationPublishes().
    static const std::vector<DeviceOperation> ops = deviceOperations();
    return ops;
}

} // namespace

class TestMsgDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void operationPublishes_data();
    void operationPublishes();
    void unusableUserIdPublishesNothing_data();
    void unusableUserIdPublishesNothing();
    void engineOnlyOperationsPublishNothing();
    void boardDataWaitsForEventLoop();
    void boardDataFromOtherThreadInCallOrder();

    void chatReceiveUser_data();
    void chatReceiveUser();
    void chatReceiveGroup_data();
    void chatReceiveGroup();
    void chatHistories_data();
    void chatHistories();
    void rpcHistories_data();
    void rpcHistories();
    void ignoredMessages_data();
    void ignoredMessages();
    void paintRecord_data();
    void paintRecord();
    void commands_data();
    void commands();
    void commandWithoutRoomWhileInNoRoom();
    void boardTopicRelayedToEngine();

private:
    void sdkSubscribe(const QStringList &topics, bool subscribe = true);
    void publishAsDevice(const QString &topic, const QByteArray &payload);
    void sendSentinelChat();

    // One broker, one peer and one set of SDK singletons serve the whole run. What a test changes
    // in them is undone by init() or by the test itself.
    TestBroker m_broker;
    std::unique_ptr<MqttPeer> m_peer;
    // Numbers the probe topics, so that a late message of an earlier probe cannot be taken for the
    // present one.
    int m_probes = 0;
};

void TestMsgDevice::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, and the tests read these types back from it.
    qRegisterMetaType<Sdk::Msg>();
    qRegisterMetaType<Sdk::Rpc>();
    qRegisterMetaType<ChatMsgHistory>();
    qRegisterMetaType<RpcMsgHistory>();
    qRegisterMetaType<MsgDeleteRS>();

    SKIP_WITHOUT_TEST_BROKER();
    // The loopback engine is put into test mode before the SDK is initialised, so that the engine
    // calls the SDK makes are recorded and the tests can count and inspect them.
    lb::reset();
    lb::setMode(lb::Mode::Test);
    SdkSession::initSdk(QString(), 0);
    SdkSession::getInstance()->setMqttQos(TestBroker::publishQos());
    MsgSession::getInstance();
    UserSession::getInstance()->setUser(selfUser());
    // The room has to be joined before the messages are tested: CurrentRoom is what the send
    // operations publish and what incoming groups and commands are compared with.
    LoginSession::getInstance()->joinRoom(QStringLiteral("class7"), QStringLiteral("{}"), QString());
    QCOMPARE(LoginSession::getInstance()->roomId(), CurrentRoom);

    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    // The spy exists before the connect, so no state change is missed. The subscriptions below
    // wait until the last state reported is 2.
    QSignalSpy state(MqttSession::getInstance(), &MqttSession::stateChanged);
    MqttSession::getInstance()->connectMqtt(m_broker.host(), m_broker.port(), QString(), QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!state.isEmpty() && state.last().at(0).toInt() == 2, 10000);
    // The own topics as the device-room join subscribes them, plus topics
    // that only look like them.
    sdkSubscribe({SignalTopic, CommandTopic, BoardInTopic, SignalTopic + QLatin1Char('/'),
                  CommandTopic + QLatin1Char('/')});

    // The peer plays the device and also sees what the library publishes. The command topics need
    // a filter of their own: a leading slash makes an empty first level, which "lumo/remote/#"
    // does not match.
    m_peer.reset(new MqttPeer);
    QVERIFY(m_peer->connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(m_peer->subscribe(QStringLiteral("lumo/remote/#")));
    QVERIFY(m_peer->subscribe(QStringLiteral("/lumo/remote/cmd/#")));
}

// Puts back what single tests change: the engine mode row turns the device mode off, and
// unusableUserIdPublishesNothing() swaps the user. Recorded calls and messages are cleared because
// the tests compare exact counts.
void TestMsgDevice::init()
{
    SdkSession::getInstance()->setUseArm(true);
    UserSession::getInstance()->setUser(selfUser());
    lb::clearCalls();
    m_peer->clearMessages();
}

void TestMsgDevice::cleanupTestCase()
{
    m_peer.reset();
    MqttSession::getInstance()->disconnectMqtt();
    lb::reset();
}

// Subscriptions are confirmed by no signal; a probe the session publishes to
// itself after them comes back only once the broker has processed them all.
void TestMsgDevice::sdkSubscribe(const QStringList &topics, bool subscribe)
{
    MqttSession *mqtt = MqttSession::getInstance();
    for (const QString &topic : topics) {
        if (subscribe)
            mqtt->subscribeTopic(topic);
        else
            mqtt->unsubscribeTopic(topic);
    }
    // The probe uses the same connection as the subscriptions above it. The wait looks for its
    // topic among all that arrive, as messages on other topics may come in between.
    const QString probe = QStringLiteral("test/probe/%1").arg(++m_probes);
    QSignalSpy received(mqtt, &MqttSession::receiveMsg);
    mqtt->subscribeTopic(probe);
    mqtt->pushMessage(probe, "probe", SdkSession::getInstance()->mqttQos(), false);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(received.cbegin(), received.cend(),
                                         [&](const QList<QVariant> &args) { return args.at(0).toString() == probe; }),
                             10000);
}

void TestMsgDevice::publishAsDevice(const QString &topic, const QByteArray &payload)
{
    // A failure here marks the test as failed but returns from this helper alone; the caller
    // carries on.
    QVERIFY(m_peer->publish(topic, payload, TestBroker::publishQos()));
}

// Messages from one client reach the session in order: once this chat
// message has arrived, everything the peer sent before it has been handled.
void TestMsgDevice::sendSentinelChat()
{
    // The spy is made after the earlier messages were sent, but none of them has to wait in it:
    // the callers use this behind messages that must not become a chatMsg. One that wrongly did
    // would upset the count of 1.
    QSignalSpy chat(session(), &MsgSession::chatMsg);
    publishAsDevice(SignalTopic, deviceEnvelope("chat", "receive-user", {{"msg", msgText("sentinel")}}));
    QTRY_COMPARE(chat.count(), 1);
    QCOMPARE(chat.at(0).at(0).value<Sdk::Msg>().content(), QStringLiteral("sentinel"));
}

void TestMsgDevice::operationPublishes_data()
{
    // The column holds an index rather than the row itself, since DeviceOperation is not
    // registered as a metatype.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < operations().size(); ++i)
        QTest::newRow(operations()[i].name) << int(i);
}

void TestMsgDevice::operationPublishes()
{
    QFETCH(int, index);
    const DeviceOperation &op = operations()[std::size_t(index)];

    QVERIFY(op.runUnchanged());

    QVERIFY(m_peer->waitForMessage(op.topic));
    // Exactly one payload: an operation that published twice on its topic would fail here.
    const QList<QByteArray> payloads = m_peer->payloads(op.topic);
    QCOMPARE(payloads.size(), 1);
    const QJsonObject data = checkEnvelope(payloads.first(), op.type, op.action);
    if (QTest::currentTestFailed())
        return;
    compareMembers(data, op.data);
    // In device mode these operations go to the broker instead of the engine, so no engine call
    // may have been recorded.
    QCOMPARE(int(lb::calls().size()), 0);
}

void TestMsgDevice::unusableUserIdPublishesNothing_data()
{
    // The user id becomes a topic level. An empty one names no receiver, and + and # are wildcards
    // that MQTT forbids in the topic of a publication.
    QTest::addColumn<QString>("userId");
    QTest::newRow("empty") << QString();
    QTest::newRow("plus") << QStringLiteral("a+b");
    QTest::newRow("hash") << QStringLiteral("#");
}

void TestMsgDevice::unusableUserIdPublishesNothing()
{
    QFETCH(QString, userId);
    Sdk::User user = selfUser();
    user.setUserId(userId);
    UserSession::getInstance()->setUser(user);
    LogCapture log;

    Sdk::Msg msg = msgToSend();
    // The refusal is not visible in the result: the calls still return 0, and the log alone tells.
    // One refusal is expected for each of the three calls, which covers the signal, the board and
    // the command topic.
    QCOMPARE(session()->sendGroupChatMsg(CurrentRoom, msg, false, 1), 0);
    QCOMPARE(session()->sendBoardData(CurrentRoom, 1, "x", false, false, 1, false), 0);
    session()->senMqttCmd(QStringLiteral("lock"), QStringLiteral("start"), "{}");
    // sendBoardData() leaves its publication to the event loop. It has to run while the unusable
    // user id is still set, or the record would go out under the good one restored below.
    QCoreApplication::processEvents(); // runs the queued board publication
    QTRY_COMPARE(log.count(QStringLiteral("refused")), 3);

    // Published after the refused ones: if it is the first to arrive, none
    // of those left.
    UserSession::getInstance()->setUser(selfUser());
    QCOMPARE(session()->sendGroupChatMsg(CurrentRoom, msg, false, 1), 0);
    QVERIFY(m_peer->waitForMessage(SignalTopic));
    QCOMPARE(m_peer->messages().size(), 1);
    QCOMPARE(m_peer->messages().first().topic, SignalTopic);
}

void TestMsgDevice::engineOnlyOperationsPublishNothing()
{
    // These two go to the engine although device mode is on, so each must show up as one recorded
    // call there.
    QString msgId;
    session()->getBoardData(CurrentRoom, 1, 0, 0, msgId, 0, 10);
    session()->deleteMsgHistory(MsgDeleteRQ());
    QCOMPARE(lb::callCount("getSaveGroupPaintMsg"), std::size_t(1));
    QCOMPARE(lb::callCount("deleteSaveChatMsg"), std::size_t(1));

    // The marker is published after the two calls. Being the only message at the peer, it shows
    // that nothing was published before it.
    session()->senMqttCmd(QStringLiteral("marker"), QStringLiteral("end"), "{}");
    QVERIFY(m_peer->waitForMessage(CommandTopic));
    QCOMPARE(m_peer->messages().size(), 1);
}

void TestMsgDevice::boardDataWaitsForEventLoop()
{
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    const QByteArray data("ab\0cd", 5);
    // The flags true, false, 1, true are those spelled out in expectedBoardBytes(): binary, self,
    // save type and transmit. The second record uses the opposite flags and another room.
    QCOMPARE(session()->sendBoardData(QStringLiteral("r1"), 8, data, true, false, 1, true), 0);
    QCOMPARE(session()->sendBoardData(QStringLiteral("r2"), 9, "second", false, true, 0, false), 0);
    // Published at once, before this thread's event loop runs again.
    session()->senMqttCmd(QStringLiteral("marker"), QStringLiteral("end"), "{}");

    // Waits for two messages on the board topic. The total of three then has the command first
    // although it was called last, and the two records in the order of their calls.
    QVERIFY(m_peer->waitForMessage(BoardOutTopic, 5000, 2));
    const QList<MqttPeer::Message> messages = m_peer->messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).topic, CommandTopic);
    QCOMPARE(messages.at(1).topic, BoardOutTopic);
    QCOMPARE(messages.at(1).payload, expectedBoardBytes());
    // The first record has been compared byte by byte, so for the second it is enough to read it
    // with the library's own parser.
    const BoardRecord second = BoardRecord::fromBytes(messages.at(2).payload);
    QCOMPARE(second.roomId, QStringLiteral("r2"));
    QCOMPARE(second.type, 9);
    QCOMPARE(second.data, QByteArray("second"));
    QCOMPARE(second.self, true);
}

void TestMsgDevice::boardDataFromOtherThreadInCallOrder()
{
    const int count = 40;
    // The loop counter is sent as the record type and serves as a sequence number for the check at
    // the end.
    std::thread caller([count] {
        for (int i = 0; i < count; ++i)
            session()->sendBoardData(CurrentRoom, i, QByteArray::number(i), true, false, 1, false);
    });
    // Joining blocks this thread, so its event loop does not run until the other thread has made
    // all its calls. The records must then come out complete and in order, 0 to 39.
    caller.join();

    QVERIFY(m_peer->waitForMessage(BoardOutTopic, 10000, count));
    const QList<QByteArray> payloads = m_peer->payloads(BoardOutTopic);
    QCOMPARE(payloads.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(BoardRecord::fromBytes(payloads.at(i)).type, i);
}

void TestMsgDevice::chatReceiveUser_data()
{
    QTest::addColumn<bool>("useArm");
    QTest::addColumn<QString>("msg");
    // False for a row whose msg text cannot be parsed; the signal is then still expected, with
    // empty fields.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("content");
    const QString hello = QStringLiteral("h\u00e9llo");
    QTest::newRow("device mode") << true << msgText(hello) << true << hello;
    // Device messages are handled whatever the mode.
    QTest::newRow("engine mode") << false << msgText(hello) << true << hello;
    QTest::newRow("not message JSON") << true << QStringLiteral("{broken") << false << QString();
    // Long enough to be read in place in the payload, with escapes at each
    // level and characters of every UTF-8 length.
    const QString longText = QStringLiteral("\"q\" \\ \n h\u00e9llo \u20ac \U0001F600 ").repeated(4000);
    // Each repetition is 19 UTF-16 units, so 4000 of them make 76,000. A quote in the content
    // gains a backslash in the message text, has three in the data and seven in the envelope, and
    // each level of reading must take off its own share.
    QTest::newRow("long text") << true << msgText(longText) << true << longText;
}

void TestMsgDevice::chatReceiveUser()
{
    QFETCH(bool, useArm);
    QFETCH(QString, msg);
    QFETCH(bool, valid);
    QFETCH(QString, content);
    // init() has set device mode; the engine mode row turns it off for its own run.
    SdkSession::getInstance()->setUseArm(useArm);
    QSignalSpy chat(session(), &MsgSession::chatMsg);
    publishAsDevice(SignalTopic, deviceEnvelope("chat", "receive-user", {{"msg", msg}}));

    QTRY_COMPARE(chat.count(), 1);
    // The message is read from the signal's argument, so it is the copy a receiver of chatMsg
    // would get.
    const auto received = chat.at(0).at(0).value<Sdk::Msg>();
    if (!valid) {
        // Still emitted, as the default message.
        QCOMPARE(received.content(), QString());
        QCOMPARE(received.sender(), QString());
        QCOMPARE(received.createTime(), qint64(0));
        return;
    }
    QCOMPARE(received.content(), content);
    QCOMPARE(received.sender(), QStringLiteral("alice"));
    QCOMPARE(received.receiver(), Self);
    QCOMPARE(received.senderName(), QStringLiteral("Alice"));
    QCOMPARE(received.type(), 1);
    QCOMPARE(received.createTime(), qint64(1700000000123));
    // The device's message text has no id, and none may be made up for it.
    QCOMPARE(received.id(), QString());
}

void TestMsgDevice::chatReceiveGroup_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<bool>("isRoom");
    // The room id alone decides: "class7_video" equals the room joined and gives roomChatMsg,
    // "grp-x" gives groupChatMsg.
    QTest::newRow("current room") << CurrentRoom << true;
    QTest::newRow("other group") << QStringLiteral("grp-x") << false;
}

void TestMsgDevice::chatReceiveGroup()
{
    QFETCH(QString, roomId);
    QFETCH(bool, isRoom);
    LogCapture log;
    QSignalSpy roomSpy(session(), &MsgSession::roomChatMsg);
    QSignalSpy groupSpy(session(), &MsgSession::groupChatMsg);
    publishAsDevice(SignalTopic,
                    deviceEnvelope("chat", "receive-group", {{"roomid", roomId}, {"msg", msgText("to all")}}));

    // The spy for the expected signal is waited for first; after that the other one must still be
    // empty, so the message is not announced twice.
    QSignalSpy &expected = isRoom ? roomSpy : groupSpy;
    QTRY_COMPARE(expected.count(), 1);
    QCOMPARE((isRoom ? groupSpy : roomSpy).count(), 0);
    QCOMPARE(expected.at(0).at(0).toString(), roomId);
    QCOMPARE(expected.at(0).at(1).value<Sdk::Msg>().content(), QStringLiteral("to all"));
    // The log text is matched as it is written, "recive" included. Changing the spelling in one
    // place breaks this test.
    QCOMPARE(log.count(QStringLiteral("Mqtt===")), 1);
    QVERIFY(log.linesStartingWith(QStringLiteral("Mqtt===")).first().contains(
        QLatin1String("Mqtt=== ops recive arm groupchat")));
}

// A history answer counts only after a request of its kind.
static void requestHistory(const QString &type, const QString &answerAction)
{
    // The question is told from the answer's action: "ack-user-history" needs the user call, the
    // other action the group call. The chat calls take the maximum before the message id, the rpc
    // calls take it last, so the 10 stands in different places.
    QString msgId;
    const bool user = answerAction == QLatin1String("ack-user-history");
    int result = 0;
    if (type == QLatin1String("chat"))
        result = user ? session()->getChatMsgHistory(Self, 0, 0, 0, 10, msgId, 0)
                      : session()->getGroupMsgHistory(CurrentRoom, 0, 0, 0, 10, msgId, 0);
    else
        result = user ? session()->getUserRpcHistory(Self, 0, 0, 0, msgId, 0, 10)
                      : session()->getGroupRpcHistory(CurrentRoom, 0, 0, 0, msgId, 0, 10);
    QCOMPARE(result, 0);
}

void TestMsgDevice::chatHistories_data()
{
    QTest::addColumn<QString>("action");
    // A QJsonValue rather than an array, so that a row can hand over Undefined, which stands for a
    // data object without the msg member.
    QTest::addColumn<QJsonValue>("msgs");
    QTest::addColumn<QStringList>("contents");
    const QJsonArray two{msgText("one"), msgText("two")};
    QTest::newRow("user") << QStringLiteral("ack-user-history") << QJsonValue(two) << QStringList{"one", "two"};
    QTest::newRow("group") << QStringLiteral("ack-group-history") << QJsonValue(two) << QStringList{"one", "two"};
    QTest::newRow("group, empty array") << QStringLiteral("ack-group-history") << QJsonValue(QJsonArray())
                                        << QStringList();
    QTest::newRow("user, missing list") << QStringLiteral("ack-user-history") << QJsonValue(QJsonValue::Undefined)
                                        << QStringList();
    // A non-string element reads as empty text: a default message.
    QTest::newRow("non-string element") << QStringLiteral("ack-user-history")
                                        << QJsonValue(QJsonArray{msgText("one"), 5}) << QStringList{"one", ""};
}

void TestMsgDevice::chatHistories()
{
    QFETCH(QString, action);
    QFETCH(QJsonValue, msgs);
    QFETCH(QStringList, contents);
    LogCapture log;
    QSignalSpy userSpy(session(), &MsgSession::chatMsgHistory);
    QSignalSpy groupSpy(session(), &MsgSession::groupChatMsgHistory);
    // The fields have values of their own, none of them a default. Count is 9 though the lists
    // have two elements at most, so it must come from the field and not from the length of the
    // list.
    QJsonObject data{{"code", 3},  {"error", "e"}, {"msgid", "m-9"}, {"uuid", "u-9"},
                     {"roomid", "r-9"}, {"count", 9}};
    if (!msgs.isUndefined())
        data.insert(QStringLiteral("msg"), msgs);
    // The request comes before the answer is published; without it the answer would not count and
    // no signal would come.
    requestHistory(QStringLiteral("chat"), action);
    publishAsDevice(SignalTopic, deviceEnvelope("chat", action, data));

    const bool user = action == QLatin1String("ack-user-history");
    QSignalSpy &spy = user ? userSpy : groupSpy;
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE((user ? groupSpy : userSpy).count(), 0);
    // An answer with an error code is still passed on whole, with its messages and error text
    // beside the code.
    const auto history = spy.at(0).at(0).value<ChatMsgHistory>();
    QCOMPARE(history.code, 3);
    QCOMPARE(history.error, QStringLiteral("e"));
    QCOMPARE(history.msgId, QStringLiteral("m-9"));
    QCOMPARE(history.userId, QStringLiteral("u-9"));
    QCOMPARE(history.roomId, QStringLiteral("r-9"));
    QCOMPARE(history.count, 9);
    QStringList received;
    for (const Sdk::Msg &msg : history.msgs)
        received << msg.content();
    QCOMPARE(received, contents);
    // The log lines are expected for user and group answers alike; the text says
    // "groupchathistory" in both cases.
    QCOMPARE(log.count(QStringLiteral("ddddddddd")), 1);
    QVERIFY(log.contains(QStringLiteral("Mqtt=== ops recive arm groupchathistory")));
}

void TestMsgDevice::rpcHistories_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonArray>("rpcs");
    QTest::newRow("user") << QStringLiteral("ack-user-history") << QJsonArray{rpcText("a", 1), rpcText("b", 2)};
    QTest::newRow("group") << QStringLiteral("ack-group-history") << QJsonArray{rpcText("a", 1), rpcText("b", 2)};
    QTest::newRow("group, empty") << QStringLiteral("ack-group-history") << QJsonArray();
}

void TestMsgDevice::rpcHistories()
{
    QFETCH(QString, action);
    QFETCH(QJsonArray, rpcs);
    QSignalSpy userSpy(session(), &MsgSession::userRpcHistory);
    QSignalSpy groupSpy(session(), &MsgSession::groupRpcHistory);
    // The count of 2 stays in the row with the empty list as well, so the field and the list are
    // again checked apart from each other.
    const QJsonObject data{{"code", 0},      {"error", ""},  {"msgid", "m-1"}, {"uuid", Self},
                           {"roomid", "r-1"}, {"count", 2}, {"rpc", rpcs}};
    requestHistory(QStringLiteral("rpc"), action);
    publishAsDevice(SignalTopic, deviceEnvelope("rpc", action, data));

    const bool user = action == QLatin1String("ack-user-history");
    QSignalSpy &spy = user ? userSpy : groupSpy;
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE((user ? groupSpy : userSpy).count(), 0);
    const auto history = spy.at(0).at(0).value<RpcMsgHistory>();
    QCOMPARE(history.msgId, QStringLiteral("m-1"));
    QCOMPARE(history.userId, Self);
    QCOMPARE(history.roomId, QStringLiteral("r-1"));
    QCOMPARE(history.count, 2);
    QCOMPARE(history.rpcs.size(), rpcs.size());
    // The order of the array must be kept: element 0 has id "a" and type 1, element 1 has "b" and
    // 2. For the empty list the loop has nothing to check.
    for (int i = 0; i < history.rpcs.size(); ++i) {
        const Sdk::Rpc &rpc = history.rpcs.at(i);
        QCOMPARE(rpc.id(), i == 0 ? QStringLiteral("a") : QStringLiteral("b"));
        QCOMPARE(rpc.type(), i + 1);
        QCOMPARE(rpc.sender(), QStringLiteral("alice"));
        QCOMPARE(rpc.data(), QStringLiteral("{\"k\":1}"));
    }
}

void TestMsgDevice::ignoredMessages_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    // A message that would be emitted on the right topic; in its row the trailing slash is the one
    // reason for ignoring it.
    const QByteArray chat = deviceEnvelope("chat", "receive-user", {{"msg", msgText("must not arrive")}});
    QTest::newRow("rpc receive-user") << SignalTopic
                                      << deviceEnvelope("rpc", "receive-user", {{"rpc", rpcText("a", 1)}});
    QTest::newRow("rpc receive-group") << SignalTopic
                                       << deviceEnvelope("rpc", "receive-group", {{"rpc", rpcText("a", 1)}});
    // The session receives what it publishes on its own signal topic, so its envelopes come back
    // with source "pc" and a send action. They must not show up as received chat.
    QTest::newRow("own chat send echoed") << SignalTopic
                                          << deviceEnvelope("chat", "send-group", {{"msg", msgText("x")}}, "pc");
    QTest::newRow("unknown type") << SignalTopic << deviceEnvelope("lock", "receive-user", {{"msg", msgText("x")}});
    QTest::newRow("not json") << SignalTopic << QByteArray("{not json");
    QTest::newRow("signal topic with trailing slash") << SignalTopic + QLatin1Char('/') << chat;
    // The session is subscribed to this topic too, so the message does reach it and has to be
    // turned down by comparing the whole topic.
    QTest::newRow("command topic with trailing slash")
        << CommandTopic + QLatin1Char('/') << deviceEnvelope("lock", "start", {{"roomid", CurrentRoom}});
}

void TestMsgDevice::ignoredMessages()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    // Counts the signals of the whole session, not just the one a message might be expected to
    // raise. The sentinel then gives a total of 1; anything above it came from the message under
    // test.
    AllSignals all(session());
    publishAsDevice(topic, payload);
    sendSentinelChat();
    QCOMPARE(all.total(), 1); // the sentinel
}

void TestMsgDevice::paintRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint64>("timestamp");
    const QByteArray withZero("pa\0nt", 5);
    QTest::newRow("zero byte inside") << paintBytes("alice", 7, withZero, 1) << "alice" << 7 << withZero
                                      << quint64(1);
    // The time is beyond 32 bits, so a reader that takes four bytes for it fails here.
    QTest::newRow("large time stamp") << paintBytes("bob", 2, "xy", 1700000000123) << "bob" << 2
                                      << QByteArray("xy") << quint64(1700000000123);
    // Fields past the end read as empty or 0; the record is still used.
    QByteArray cut = paintBytes("carol", 3, "lost", 5);
    // The record ends with the data, 4 length bytes and 4 of "lost", and the 8-byte time, 16 in
    // all. Cutting 14 leaves two bytes of the data's length, so neither data nor time can be read,
    // while sender and type are whole.
    cut.truncate(cut.size() - 14);
    QTest::newRow("cut short") << cut << "carol" << 3 << QByteArray() << quint64(0);
}

void TestMsgDevice::paintRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, sender);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(quint64, timestamp);
    QSignalSpy paint(session(), &MsgSession::groupPaintRpc);
    publishAsDevice(BoardInTopic, record);

    QTRY_COMPARE(paint.count(), 1);
    const auto rpc = paint.at(0).at(0).value<Sdk::Rpc>();
    QCOMPARE(rpc.sender(), sender);
    QCOMPARE(rpc.type(), type);
    QCOMPARE(rpc.binary(), data);
    // The text is decoded with its size given, so that a zero byte stays inside it as in "pa\0nt"
    // and does not end it. Binary and text form hold the same data.
    QCOMPARE(rpc.data(), QString::fromUtf8(data.constData(), data.size()));
    QCOMPARE(rpc.timestamp(), timestamp);
    QCOMPARE(rpc.receiver(), QString());
    QCOMPARE(rpc.id(), QString());
}

void TestMsgDevice::commands_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("emitted");
    // A command is passed on if it names the current room and does not come from this side. Each
    // of the other two rows breaks one of these conditions.
    QTest::newRow("current room, from device") << CurrentRoom << "arm" << true;
    QTest::newRow("current room, own echo") << CurrentRoom << "pc" << false;
    QTest::newRow("other room, from device") << QStringLiteral("class8_video") << "arm" << false;
}

void TestMsgDevice::commands()
{
    QFETCH(QString, roomId);
    QFETCH(QString, source);
    QFETCH(bool, emitted);
    LogCapture log;
    QSignalSpy cmd(session(), &MsgSession::mqttCmd);
    const QJsonObject data{{"roomid", roomId}, {"page", 3}};
    const QByteArray payload = deviceEnvelope("page", "ask", data, source);
    publishAsDevice(CommandTopic, payload);
    // Sent after the command under test, on the same topic, and always emitted. Once it is there,
    // a command that was not emitted is known to have been ignored and not just to be late: two
    // signals or one.
    const QByteArray sentinel = deviceEnvelope("marker", "end", {{"roomid", CurrentRoom}});
    publishAsDevice(CommandTopic, sentinel);

    QTRY_COMPARE(cmd.count(), emitted ? 2 : 1);
    if (emitted) {
        QCOMPARE(cmd.at(0).at(0).toString(), QStringLiteral("page"));
        QCOMPARE(cmd.at(0).at(1).toString(), QStringLiteral("ask"));
        // The third argument is the data text as the device wrote it, compared byte for byte.
        QCOMPARE(cmd.at(0).at(2).toByteArray(), compact(data));
    }
    QCOMPARE(cmd.last().at(0).toString(), QStringLiteral("marker"));
    // Every command is logged with its raw payload, emitted or not.
    const QStringList lines = log.linesStartingWith(QStringLiteral("ccccccccccccccccmd"));
    QCOMPARE(lines.size(), 2);
    // Both room ids used in the rows contain "class", so this finds the payload in the log line
    // whichever row runs.
    QVERIFY2(lines.first().contains(QLatin1String("class")), qPrintable(lines.first()));
}

void TestMsgDevice::commandWithoutRoomWhileInNoRoom()
{
    LoginSession *login = LoginSession::getInstance();
    // A command without a roomid reads as one with an empty id, which equals the current room
    // while no room is joined. It is therefore emitted.
    login->joinChatGroup(QString(), QStringLiteral("{}")); // leaves the current room id empty
    QVERIFY(login->roomId().isEmpty());
    QSignalSpy cmd(session(), &MsgSession::mqttCmd);

    publishAsDevice(CommandTopic, deviceEnvelope("lock", "start", {{"page", 1}}));
    QTRY_COMPARE(cmd.count(), 1);
    QCOMPARE(cmd.at(0).at(0).toString(), QStringLiteral("lock"));

    // init() does not join the room again, so the test does it; the tests after it compare with
    // CurrentRoom.
    login->joinRoom(QStringLiteral("class7"), QStringLiteral("{}"), QString());
    QCOMPARE(login->roomId(), CurrentRoom);
}

void TestMsgDevice::boardTopicRelayedToEngine()
{
    // The session is not subscribed to its own outgoing board topic in the other tests; here it
    // is, so that it receives a record as it publishes them itself.
    sdkSubscribe({BoardOutTopic});
    AllSignals all(session());
    const QByteArray record = expectedBoardBytes();
    publishAsDevice(BoardOutTopic, record);

    // The message is delivered through this thread's event loop, which the wait has to keep
    // running; otherwise the call would not come before the timeout.
    const auto call = lb::waitForCall("sendGroupPaintMsg", 10000, [] { QCoreApplication::processEvents(); });
    QVERIFY(call);
    // The record's fields in the order of the engine call: room, type, data, binary, an empty
    // string, self, save type, transmit. Save type 1 on the wire becomes MSG_GROUP_SAVE_ALWAYS.
    QCOMPARE(QString::fromStdString(lb::arg<std::string>(*call, 0)), QStringLiteral("r1"));
    QCOMPARE(lb::arg<int>(*call, 1), 8);
    QCOMPARE(lb::arg<std::string>(*call, 2), std::string("ab\0cd", 5));
    QCOMPARE(lb::arg<bool>(*call, 3), true);
    QCOMPARE(lb::arg<std::string>(*call, 4), std::string());
    QCOMPARE(lb::arg<bool>(*call, 5), false);
    QCOMPARE(lb::arg<rtc::MsgGroupSaveType>(*call, 6), rtc::MSG_GROUP_SAVE_ALWAYS);
    QCOMPARE(lb::arg<bool>(*call, 7), true);
    QCOMPARE(all.total(), 0);
    // Takes the subscription back, so that board records published later are not relayed to the
    // engine.
    sdkSubscribe({BoardOutTopic}, false);
}

QTEST_GUILESS_MAIN(TestMsgDevice)
#include "tst_msg_device.moc"
