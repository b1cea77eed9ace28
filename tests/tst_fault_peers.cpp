// Another client on the broker of a device lesson, playing foul: oversized
// messages, floods of roster entries and history, retained copies, answers
// nobody asked for and unreadable counts. Each is dropped with one log line
// and changes nothing; the lesson goes on. Sends beyond the outgoing limit
// are refused with a non-zero result.

#include "allsignals.h"
#include "devicelesson.h"
#include "devicescript.h"
#include "logcapture.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"
#include "mqtttesting.h"

#include <loginsession.h>
#include <mqttlimits.h>
#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <msgsession.h>
#include <sdkmsg.h>
#include <sdkrpc.h>
#include <sdksession.h>
#include <sdkuser.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace lb = rtc::loopback;
using DeviceLesson::person;
using LumoMqtt::Topics::UserTopic;

namespace {

const QString SelfId = QStringLiteral("peers-teacher");
const QString Room = QStringLiteral("peers");
const QString CurrentRoom = QStringLiteral("peers_video");
// A topic that none of the lesson's messages use. Messages on it are seen at MqttSession, so
// settle() can wait for one without raising a signal in the login, user or message sessions, whose
// silence the tests check.
const QString FenceTopic = QStringLiteral("lumo/test/peers/fence");
// Small, so that the rows stay cheap; the defaults are checked on their own.
const int PayloadLimit = 64 * 1024;
const int OutgoingLimit = 5;

// What the SDK may have asked before the hostile message arrives.
enum class Request { None, ChatUserHistory, ChatGroupHistory, RpcGroupHistory };

QString userTopic(UserTopic kind)
{
    return LumoMqtt::Topics::userTopic(kind, SelfId);
}

// The message is JSON text placed inside a JSON string, so its quotes are escaped once more in the
// envelope.
QByteArray chatInRoom(const QString &text)
{
    return DeviceLesson::armEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                    {{"roomid", CurrentRoom}, {"msg", QString::fromUtf8(Sdk::Msg("s1", "", 1, text).toJson())}});
}

// A chat whose envelope is exactly size bytes long.
QByteArray chatOfSize(int size)
{
    // An 'x' takes one byte and needs no escaping at either JSON level, so each one adds exactly
    // one byte to the empty shell. If the shell were 200 bytes, a size of 65537 would take 65337
    // of them. The size asked for must not be below that of the shell.
    const QByteArray shell = chatInRoom(QString());
    return chatInRoom(QString(size - shell.size(), QLatin1Char('x')));
}

QByteArray userList(const QStringList &ids)
{
    QJsonArray users;
    for (const QString &id : ids)
        users.append(person(id).toJson());
    return DeviceLesson::armEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::List, {{"roomid", CurrentRoom}, {"user", users}});
}

QByteArray userJoin(const QString &id)
{
    return DeviceLesson::armEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Join, {{"roomid", CurrentRoom}, {"user", person(id).toJson()}});
}

QByteArray userRecord(const QString &action, const Sdk::User &user)
{
    return DeviceLesson::armEnvelope(LumoMqtt::Type::User, action, {{"roomid", CurrentRoom}, {"user", user.toJson()}});
}

// A user whose field (id, name or avatar) is bytes long in UTF-8, in
// characters of two bytes each and one of one byte for an odd count.
Sdk::User userWithField(const QString &field, int bytes)
{
    // For 101 bytes this gives 50 characters of two bytes and one 'x', 51 characters in all; for
    // 100 bytes, 50 characters. A limit of 100 that counted characters would accept both, so the
    // rows show that bytes are counted.
    QString text(bytes / 2, QChar(0x00e9));
    if (bytes % 2)
        text.append(QLatin1Char('x'));
    Sdk::User user = person(QStringLiteral("s1"));
    // Name and avatar records keep the id s1, a student who is already in the roster; only the id
    // case describes someone new. Any field other than id and name sets the avatar.
    if (field == QLatin1String("id"))
        user.setUserId(text);
    else if (field == QLatin1String("name"))
        user.setUserName(text);
    else
        user.setHeadImg(text);
    return user;
}

// Takes a JSON value rather than an int, so that rows can send counts that no int holds, such as
// 2.5 or 5e9.
QByteArray userNumber(const QJsonValue &count)
{
    return DeviceLesson::armEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Number, {{"roomid", CurrentRoom}, {"count", count}});
}

// The number of entries and the stated count are separate, so a row can pair a harmless list with
// a bad count, for instance one entry with a count of -1.
QByteArray history(const QString &type, const QString &action, int entries, const QJsonValue &count)
{
    QJsonArray list;
    for (int i = 0; i < entries; ++i) {
        list.append(type == LumoMqtt::Type::Chat ? QString::fromUtf8(Sdk::Msg("s1", "", 1, "old").toJson())
                                                 : QString::fromUtf8(Sdk::Rpc().toJson()));
    }
    // The list has a different key for chats and for RPCs, and its entries are JSON texts, not
    // objects.
    const QString listKey = type == LumoMqtt::Type::Chat ? QStringLiteral("msg") : QStringLiteral("rpc");
    return DeviceLesson::armEnvelope(type, action,
                    {{"code", 0}, {"roomid", CurrentRoom}, {"uuid", SelfId}, {"count", count}, {listKey, list}});
}

// The answer carries the current room and the user's own id, so it cannot be told from a real one
// by its addressing.
QByteArray classAnswer(const QString &action, int result)
{
    return DeviceLesson::armEnvelope(LumoMqtt::Type::Class, action,
                    {{"result", result}, {"roomid", CurrentRoom}, {"error", "spoofed"}, {"uuid", SelfId}});
}

} // namespace

// Both types are columns of the data tables, and QVariant has to know them for that.
Q_DECLARE_METATYPE(MqttLimits)
Q_DECLARE_METATYPE(Request)

class TestFaultPeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this after every row, so the limits that one row installs do not reach the
    // next row or test.
    void cleanup();
    void droppedWithOneLogLine_data();
    void droppedWithOneLogLine();
    void takenAtTheLimit_data();
    void takenAtTheLimit();
    void retainedCopiesIgnored_data();
    void retainedCopiesIgnored();
    void sendsBeyondOutgoingLimitRefused();
    void defaultsAreDocumented();
    void requestsDoNotOutliveTheConnection();

private:
    void joinLesson();
    void request(Request request);
    // Everything the intruder published so far has reached the SDK.
    bool settle();
    // The device's chat still reaches the application.
    bool lessonGoesOn();

    MosquittoBroker m_broker;
    DeviceScript m_device;
    MqttPeer m_intruder;
    MqttLimits m_limits;
    // Number of the last fence sent; each settle() adds one and waits for its own number.
    int m_fence = 0;
};

void TestFaultPeers::initTestCase()
{
    // A skip here leaves out all the tests, since each but the one for the defaults needs a
    // broker.
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));
    QVERIFY(m_intruder.connectToBroker(m_broker.host(), m_broker.port()));

    SdkSession::initSdk(QString(), 0);
    lb::setMode(lb::Mode::Test);
    SdkSession::getInstance()->setMqttPort(m_broker.port());
    SdkSession::getInstance()->setUseArm(true);
    m_limits.setMaxPayloadBytes(PayloadLimit);
    m_limits.setMaxOutgoingMessages(OutgoingLimit);
    SdkSession::getInstance()->setMqttLimits(m_limits);
    joinLesson();
    // The SDK's own session has to be subscribed to the fence topic, or settle() would wait in
    // vain. This needs the connection that joinLesson() has brought up.
    QVERIFY(MqttTesting::subscribeAndProbe(MqttSession::getInstance(), FenceTopic));
}

void TestFaultPeers::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_device.peer().disconnectFromBroker();
    m_intruder.disconnectFromBroker();
}

void TestFaultPeers::cleanup()
{
    SdkSession::getInstance()->setMqttLimits(m_limits);
}

void TestFaultPeers::joinLesson()
{
    QVERIFY(DeviceLesson::joinAsTeacher(SelfId, Room, m_broker.host()));
    QSignalSpy listed(UserSession::getInstance(), &UserSession::userList);
    // The rows of droppedWithOneLogLine() count on exactly these two students: with a roster limit
    // of 2, the roster is full from the start.
    QVERIFY(m_device.peer().publish(userTopic(UserTopic::Status), userList({"s1", "s2"}), 1));
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
    QCOMPARE(UserSession::getInstance()->getUserList().size(), 2);
}

// Makes the SDK wait for an answer of the given kind, so that a history message sent next is
// judged by its contents instead of being ignored as unsolicited. A result of 0 means that the
// request was sent.
void TestFaultPeers::request(Request request)
{
    MsgSession *msgs = MsgSession::getInstance();
    QString msgId;
    switch (request) {
    case Request::None:
        return;
    case Request::ChatUserHistory:
        QCOMPARE(msgs->getChatMsgHistory(SelfId, 0, 0, 0, 10, msgId, 0), 0);
        return;
    case Request::ChatGroupHistory:
        QCOMPARE(msgs->getGroupMsgHistory(CurrentRoom, 0, 0, 0, 10, msgId, 0), 0);
        return;
    case Request::RpcGroupHistory:
        QCOMPARE(msgs->getGroupRpcHistory(CurrentRoom, 0, 0, 0, msgId, 0, 10), 0);
        return;
    }
}

// The intruder sends the fence after its other messages, so once the SDK reports the fence the
// earlier ones have been through it too. It returns a bool because QVERIFY can only be used in a
// function returning void; the callers wrap it.
bool TestFaultPeers::settle()
{
    const QByteArray token = QByteArray::number(++m_fence);
    QSignalSpy received(MqttSession::getInstance(), &MqttSession::receiveMsg);
    if (!m_intruder.publish(FenceTopic, token, 1))
        return false;
    return QTest::qWaitFor(
        [&] {
            // All emissions are searched, not just the last, since the lesson's own traffic may
            // arrive around the fence. Topic and number must both match.
            for (const QList<QVariant> &emission : qAsConst(received)) {
                if (emission.at(0).toString() == FenceTopic && emission.at(1).toByteArray() == token)
                    return true;
            }
            return false;
        },
        10000);
}

// Sent by the device and not by the intruder, to show that real traffic still gets through. It
// raises roomChatMsg, so a test must check that its spies are silent before calling it.
bool TestFaultPeers::lessonGoesOn()
{
    QSignalSpy chats(MsgSession::getInstance(), &MsgSession::roomChatMsg);
    return m_device.peer().publish(userTopic(UserTopic::Signal), chatInRoom(QStringLiteral("still here")), 1)
        && QTest::qWaitFor([&] { return !chats.isEmpty(); }, 10000);
}

void TestFaultPeers::droppedWithOneLogLine_data()
{
    QTest::addColumn<MqttLimits>("limits");
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("marker");

    const MqttLimits defaults;
    MqttLimits roster;
    roster.setMaxRosterEntries(2); // the two students already in
    MqttLimits historyOfTwo;
    historyOfTwo.setMaxHistoryEntries(2);
    MqttLimits text;
    text.setMaxUserTextBytes(100);
    const QString signal = userTopic(UserTopic::Signal);
    const QString status = userTopic(UserTopic::Status);
    const QString ackGroup = LumoMqtt::Action::AckGroupHistory;
    const QString join = LumoMqtt::Action::Join;
    const QString update = LumoMqtt::Action::AckUpdate;
    const QString overText = QStringLiteral("mqtt user record over text limit dropped");

    QTest::newRow("payload one byte over the limit")
        << defaults << Request::None << signal << chatOfSize(PayloadLimit + 1)
        << QStringLiteral("mqtt payload over limit dropped");
    // s1 and s2 fill the limit of 2, so s3 would be the third.
    QTest::newRow("join into a full roster")
        << roster << Request::None << status << userJoin("s3") << QStringLiteral("mqtt roster limit reached");
    // Each text row is one byte over: a field of 101 bytes against a limit of 100.
    QTest::newRow("join with an id over the text limit")
        << text << Request::None << status << userRecord(join, userWithField("id", 101)) << overText;
    QTest::newRow("join with a name over the text limit")
        << text << Request::None << status << userRecord(join, userWithField("name", 101)) << overText;
    QTest::newRow("update with an avatar over the text limit")
        << text << Request::None << status << userRecord(update, userWithField("avatar", 101)) << overText;
    // The first entry, s3, is fine and only the second is too long. As the roster must stay as it
    // was, one bad entry costs the whole list.
    QTest::newRow("list with a name over the text limit")
        << text << Request::None << status
        << DeviceLesson::armEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::List,
                                     { { "roomid", CurrentRoom },
                                       { "user", QJsonArray { person("s3").toJson(), userWithField("name", 101).toJson() } } })
        << overText;
    // The list has two entries and is within the limit by itself. A list adds to the roster,
    // though, and s1, s2 and s3 together would make three.
    QTest::newRow("list growing the roster past its limit")
        << roster << Request::None << status << userList({"s1", "s3"}) << QStringLiteral("mqtt roster limit reached");
    // Only two different users, both known, but three entries: the length of the list counts,
    // before duplicates are merged.
    QTest::newRow("list longer than the limit")
        << roster << Request::None << status << userList({"s1", "s2", "s1"})
        << QStringLiteral("mqtt roster limit reached");
    // The request is made first, so the limit is the only reason to drop this answer: three
    // entries where two are allowed.
    QTest::newRow("chat history over the limit")
        << historyOfTwo << Request::ChatGroupHistory << signal << history(LumoMqtt::Type::Chat, ackGroup, 3, 3)
        << QStringLiteral("mqtt history over limit dropped");
    QTest::newRow("rpc history over the limit")
        << historyOfTwo << Request::RpcGroupHistory << signal << history(LumoMqtt::Type::Rpc, ackGroup, 3, 3)
        << QStringLiteral("mqtt history over limit dropped");
    // A spoofed failure would have unsubscribed the lesson's topics.
    QTest::newRow("ack_start nobody waits for")
        << defaults << Request::None << LumoMqtt::Topics::classTopic()
        << classAnswer(LumoMqtt::Action::AckStart, 1) << QStringLiteral("mqtt unsolicited answer ignored");
    QTest::newRow("chat history nobody asked for")
        << defaults << Request::None << signal << history(LumoMqtt::Type::Chat, ackGroup, 1, 1)
        << QStringLiteral("mqtt unsolicited answer ignored");
    // A pending request for a user's chat history does not open the door to a group's RPC history;
    // an answer must match what was asked.
    QTest::newRow("history answer of another kind")
        << defaults << Request::ChatUserHistory << signal << history(LumoMqtt::Type::Rpc, ackGroup, 1, 1)
        << QStringLiteral("mqtt unsolicited answer ignored");
    QTest::newRow("negative history count")
        << defaults << Request::ChatGroupHistory << signal << history(LumoMqtt::Type::Chat, ackGroup, 1, -1)
        << QStringLiteral("mqtt unreadable count dropped");
    QTest::newRow("negative roster count")
        << defaults << Request::None << status << userNumber(-1) << QStringLiteral("mqtt unreadable count dropped");
    // 5e9 is above 2147483647, the largest value of a 32-bit int, and would turn into some other
    // number if it were converted unchecked.
    QTest::newRow("roster count beyond int")
        << defaults << Request::None << status << userNumber(5e9) << QStringLiteral("mqtt unreadable count dropped");
    QTest::newRow("fractional roster count")
        << defaults << Request::None << status << userNumber(2.5) << QStringLiteral("mqtt unreadable count dropped");
}

void TestFaultPeers::droppedWithOneLogLine()
{
    QFETCH(MqttLimits, limits);
    QFETCH(Request, request);
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, marker);
    SdkSession::getInstance()->setMqttLimits(limits);
    // The fetched column hides the method of the same name, hence the this->. The request comes
    // before the spies and the log capture, so what it causes at once is not counted against the
    // hostile message.
    this->request(request);
    const QList<Sdk::User> roster = UserSession::getInstance()->getUserList();
    AllSignals login(LoginSession::getInstance());
    AllSignals users(UserSession::getInstance());
    AllSignals msgs(MsgSession::getInstance());
    LogCapture log;

    QVERIFY(m_intruder.publish(topic, payload, 1));
    QVERIFY(settle());

    // settle() adds nothing to these totals because the fence shows up only at MqttSession.
    QCOMPARE(login.total() + users.total() + msgs.total(), 0);
    // Exactly one: a silent drop fails the row, and so does a message that is logged twice.
    QCOMPARE(log.count(marker), 1);
    QCOMPARE(UserSession::getInstance()->getUserList(), roster);
    QCOMPARE(LoginSession::getInstance()->roomId(), CurrentRoom);
    QVERIFY(lessonGoesOn());
}

void TestFaultPeers::takenAtTheLimit_data()
{
    QTest::addColumn<MqttLimits>("limits");
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    // Holds the text made by SIGNAL(), since pointers to signals with different classes and
    // arguments have no common type for one column.
    QTest::addColumn<QByteArray>("signal");

    MqttLimits roster;
    roster.setMaxRosterEntries(3);
    MqttLimits historyOfTwo;
    historyOfTwo.setMaxHistoryEntries(2);
    MqttLimits text;
    text.setMaxUserTextBytes(100);
    const QString signal = userTopic(UserTopic::Signal);
    const QString status = userTopic(UserTopic::Status);

    QTest::newRow("payload of the limit") << MqttLimits() << Request::None << signal << chatOfSize(PayloadLimit)
                                          << QByteArray(SIGNAL(roomChatMsg(QString, Sdk::Msg)));
    // s2 is known and s3 is new, so the roster grows from two to its limit of three. It stays that
    // way for the later rows, so these tests have to run after droppedWithOneLogLine(), which
    // needs s3 to be a stranger.
    QTest::newRow("list filling the roster")
        << roster << Request::None << status << userList({"s2", "s3"})
        << QByteArray(SIGNAL(userList(QList<Sdk::User>)));
    QTest::newRow("update with a name of the text limit")
        << text << Request::None << status << userRecord(LumoMqtt::Action::AckUpdate, userWithField("name", 100))
        << QByteArray(SIGNAL(userUpdate(Sdk::User)));
    // After the row with the list, s3 is one of the three in the roster. A join of someone already
    // in it needs no free place and is still reported.
    QTest::newRow("known user into a full roster")
        << roster << Request::None << status << userJoin("s3") << QByteArray(SIGNAL(userIn(Sdk::User)));
    QTest::newRow("history of the limit")
        << historyOfTwo << Request::ChatUserHistory << signal
        << history(LumoMqtt::Type::Chat, LumoMqtt::Action::AckUserHistory, 2, 2)
        << QByteArray(SIGNAL(chatMsgHistory(ChatMsgHistory)));
    // Zero is the lowest readable count, next to the -1 that is dropped.
    QTest::newRow("roster count of zero") << MqttLimits() << Request::None << status << userNumber(0)
                                          << QByteArray(SIGNAL(userNumChanged(uint)));
}

void TestFaultPeers::takenAtTheLimit()
{
    QFETCH(MqttLimits, limits);
    QFETCH(Request, request);
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    SdkSession::getInstance()->setMqttLimits(limits);
    this->request(request);
    // The topic decides which session is watched: the user status topic reports through
    // UserSession, the signal topic through MsgSession. A row on another topic may need a branch
    // of its own.
    QObject *sender = topic == userTopic(UserTopic::Status) ? static_cast<QObject *>(UserSession::getInstance())
                                                            : MsgSession::getInstance();
    QSignalSpy taken(sender, signal.constData());
    // A signature with a typing error would otherwise show up only as a message that was not
    // taken.
    QVERIFY(taken.isValid());

    QVERIFY(m_intruder.publish(topic, payload, 1));
    QVERIFY(settle());
    QCOMPARE(taken.count(), 1);
}

void TestFaultPeers::retainedCopiesIgnored_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    // A device found in a room of the intruder's choosing.
    QTest::newRow("detect ack") << LumoMqtt::Topics::detection()
                                << DeviceLesson::armEnvelope(LumoMqtt::Type::Detect, LumoMqtt::Action::Ack,
                                            {{"status", 1}, {"uuid", "arm-evil"}, {"roomid", "evil"}});
    // A chat replayed as genuine on every join.
    QTest::newRow("chat") << userTopic(UserTopic::Signal) << chatInRoom(QStringLiteral("replayed"));
}

// The broker hands a retained copy to every new subscription: subscribing
// again receives it as a join would.
void TestFaultPeers::retainedCopiesIgnored()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QVERIFY(m_intruder.publish(topic, payload, 1, true));
    // Publishing with the retain flag also sends a live copy to subscriptions that already exist.
    // It is let through here, before the spies and the log capture are made, so that only the
    // retained copy is measured.
    QVERIFY(settle());
    AllSignals login(LoginSession::getInstance());
    AllSignals msgs(MsgSession::getInstance());
    LogCapture log;

    MqttSession::getInstance()->subscribeTopic(topic);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("mqtt retained message ignored")), 1, 10000);
    // The log line shows that the retained copy has been handled; the fence makes sure that
    // nothing else is on its way before the signals are counted.
    QVERIFY(settle());
    QCOMPARE(login.total() + msgs.total(), 0);

    // requestsDoNotOutliveTheConnection() subscribes to the signal topic again and would be handed
    // a copy left behind.
    QVERIFY(m_intruder.publish(topic, QByteArray(), 1, true)); // clears the retained copy
    QVERIFY(settle());
    QVERIFY(lessonGoesOn());
}

// Sends queue up while the broker has not acknowledged them; beyond the
// limit they are refused at once instead of piling up. (The client's exact
// count is tested with the client; here a publication of the lesson may
// still be waiting when the burst starts.)
void TestFaultPeers::sendsBeyondOutgoingLimitRefused()
{
    // cleanup() has put the limit of five back after the rows before, so seven sends overrun it by
    // two at least.
    MsgSession *msgs = MsgSession::getInstance();
    LogCapture log;
    QList<int> results;
    // No event loop runs in between, so no acknowledgement is read.
    for (int i = 0; i < OutgoingLimit + 2; ++i) {
        Sdk::Msg msg(SelfId, QString(), 1, QStringLiteral("burst"));
        results << msgs->sendGroupChatMsg(CurrentRoom, msg, false, 0);
    }
    // Two are refused if nothing was waiting at the start, and one more for each publication of
    // the lesson that still was.
    const int refused = int(results.count(MqttSession::OUTGOING_FULL));
    QVERIFY2(refused >= 2, qPrintable(QString::number(refused)));
    // Refusals must form the tail of the burst. With two refused, results 0 to 4 are 0 and results
    // 5 and 6 are OUTGOING_FULL; a success after a refusal fails the check.
    for (int i = 0; i < results.size(); ++i)
        QCOMPARE(results.at(i), i < results.size() - refused ? 0 : MqttSession::OUTGOING_FULL);
    // Each refused send logs its own line, and none is reported as a publish error as well.
    QCOMPARE(log.count(QStringLiteral("mqtt outgoing limit reached")), refused);
    QCOMPARE(log.count(QStringLiteral("publish error:")), 0);

    // Once the broker has caught up, sends go out again.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Each try is a real send. qWaitFor() runs the event loop between tries, which lets
            // the acknowledgements be read and makes room in the queue.
            Sdk::Msg msg(SelfId, QString(), 1, QStringLiteral("later"));
            return msgs->sendGroupChatMsg(CurrentRoom, msg, false, 0) == 0;
        },
        10000));
}

void TestFaultPeers::defaultsAreDocumented()
{
    // These numbers are written out instead of taken from the class, so a changed default fails
    // here until the test is changed with it.
    const MqttLimits limits;
    QCOMPARE(limits.maxPayloadBytes(), 16 * 1024 * 1024);
    QCOMPARE(limits.maxRosterEntries(), 100000);
    QCOMPARE(limits.maxHistoryEntries(), 10000);
    QCOMPARE(limits.maxOutgoingMessages(), 10000);
    QCOMPARE(limits.maxBacklogBytes(), 64 * 1024 * 1024);
    QCOMPARE(limits.maxUserTextBytes(), 64 * 1024);
    MqttLimits negative;
    // A negative limit is raised to 0. The object then differs from the defaults in this one
    // value, which is enough for the comparison below.
    negative.setMaxRosterEntries(-5);
    QCOMPARE(negative.maxRosterEntries(), 0);
    QVERIFY(negative != limits);
}

// Last: it restarts the broker. A history request sent before a broker loss
// is not answered after it, so its answer no longer counts.
void TestFaultPeers::requestsDoNotOutliveTheConnection()
{
    // The burst before may still fill the outgoing limit.
    QVERIFY(QTest::qWaitFor(
        [] {
            // A result of 0 means that the request went out and its answer is awaited. Until then
            // each try is refused, and waiting between tries lets the queue drain.
            QString msgId;
            return MsgSession::getInstance()->getGroupMsgHistory(CurrentRoom, 0, 0, 0, 10, msgId, 0) == 0;
        },
        10000));
    // Created while the session is still connected and before the broker stops, so that the loss
    // cannot be missed and a 2 in the list can only come from the new connection.
    QSignalSpy states(MqttSession::getInstance(), &MqttSession::stateChanged);
    m_broker.stop();
    // Each entry is the argument list of one emission, so {0} stands for a change to state 0. Both
    // clients must have noticed the loss before the broker comes back.
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({ 0 }) && !m_intruder.isConnected(), 10000);
    QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
    QVERIFY(m_intruder.connectToBroker(m_broker.host(), m_broker.port()));
    // The search for a device makes the session connect again; state 2 is awaited as the sign that
    // it has.
    LoginSession::getInstance()->findMqttArm(m_broker.host());
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({ 2 }), 10000);
    // The probe comes back once the broker has taken both subscriptions.
    MqttSession::getInstance()->subscribeTopic(userTopic(UserTopic::Signal));
    QVERIFY(MqttTesting::subscribeAndProbe(MqttSession::getInstance(), FenceTopic));
    AllSignals msgs(MsgSession::getInstance());
    LogCapture log;

    // The kind matches the request made at the start, and one entry with a count of 1 is within
    // the limits, so only the loss of the connection in between can make it unsolicited.
    QVERIFY(m_intruder.publish(userTopic(UserTopic::Signal),
                               history(LumoMqtt::Type::Chat, LumoMqtt::Action::AckGroupHistory, 1, 1), 1));
    QVERIFY(settle());
    QCOMPARE(msgs.total(), 0);
    QCOMPARE(log.count(QStringLiteral("mqtt unsolicited answer ignored")), 1);
}

// The slots run in the order of their declaration, which the roster rows and the final broker
// restart depend on.
QTEST_GUILESS_MAIN(TestFaultPeers)
#include "tst_fault_peers.moc"
