// Hostile payloads through a real broker on every topic the library has
// subscribed during a device-mode lesson: malformed, truncated and non-UTF-8
// texts, empty payloads, and 16 MiB payloads. None may crash the library,
// each envelope that does not parse is logged, and the lesson's state (room,
// own user, roster) stays as it was; afterwards the lesson still works.

#include "devicelesson.h"
#include "devicescript.h"
#include "logcapture.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <msgsession.h>
#include <paintrecord.h>
#include <rpcdispatcher.h>
#include <sdkrpc.h>
#include <sdksession.h>
#include <sdkuser.h>
#include <usersession.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>

namespace lb = rtc::loopback;
using DeviceLesson::person;
using LumoMqtt::PaintRecord;
using LumoMqtt::Topics::UserTopic;

namespace {

// The SDK's user topics are built from this id, so a publisher reaches this lesson's user by
// building the same topics from it.
const QString SelfId = QStringLiteral("fault-teacher");
const QString Room = QStringLiteral("fault");
// The room id that LoginSession reports once Room is joined; joinLesson() checks this. Messages
// meant to touch the lesson must carry this id, not Room.
const QString CurrentRoom = QStringLiteral("fault_video");
// mosquitto's defaults (no message_size_limit, no max_packet_size) pass
// payloads of this size; each row checks that its payload arrived whole.
constexpr int Giant = 16 * 1024 * 1024;

// Each kind is crossed with each topic in the data function, so a new value needs a branch in
// hostile(), a decision in unparseable() and an entry in the kinds list.
enum class Kind { Malformed, Truncated, NonUtf8Text, Binary, Empty, GiantGarbage, GiantEnvelope };

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed and opened
// again around it. Without it, Kind could not be a column of the test data.
Q_DECLARE_METATYPE(Kind)

namespace {

QString userTopic(UserTopic kind)
{
    return LumoMqtt::Topics::userTopic(kind, SelfId);
}

QByteArray envelope(const QString &type, const QString &action, const QJsonObject &data)
{
    return DeviceLesson::armEnvelope(type, action, data);
}

// The whiteboard topic carries a serialised PaintRecord instead of a JSON envelope. Only data
// varies here; the other fields are fixed, so a difference between two records comes from their
// data.
QByteArray paint(const QByteArray &data)
{
    PaintRecord record;
    record.leading = QStringLiteral("arm");
    record.sender = QStringLiteral("s1");
    record.type = 4;
    record.data = data;
    record.timestamp = 1;
    return record.toBytes();
}

// A message of the device that would change the lesson if it arrived whole.
QByteArray realMessage(const QString &topic)
{
    if (topic == LumoMqtt::Topics::detection())
        return envelope(LumoMqtt::Type::Detect, LumoMqtt::Action::Ack, {{"status", 1}, {"uuid", "arm-9"}});
    if (topic == LumoMqtt::Topics::classTopic())
        return envelope(LumoMqtt::Type::Class, LumoMqtt::Action::End,
                        {{"result", 0}, {"roomid", CurrentRoom}, {"error", ""}, {"uuid", SelfId}});
    // Neither id is in the roster that joinLesson() sets up, so a list that was taken by mistake
    // shows up when rosterState() is compared.
    if (topic == userTopic(UserTopic::Status))
        return envelope(LumoMqtt::Type::User, LumoMqtt::Action::List,
                        {{"roomid", CurrentRoom},
                         {"user", QJsonArray{person("intruder-1").toJson(), person("intruder-2").toJson()}}});
    // lessonStillWorksAfterwards() sends this chat whole, so it has to stay a valid message for
    // the current room.
    if (topic == userTopic(UserTopic::Signal))
        return envelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                        {{"roomid", CurrentRoom}, {"msg", QString::fromUtf8(Sdk::Msg("s1", "", 1, "hi").toJson())}});
    if (topic == userTopic(UserTopic::Command))
        return envelope(LumoMqtt::Type::Page, QStringLiteral("turn"), {{"roomid", CurrentRoom}, {"page", 2}});
    return paint("stroke 1,2 3,4");
}

QByteArray hostile(const QString &topic, Kind kind)
{
    const bool board = topic == userTopic(UserTopic::BoardIn);
    const QByteArray real = realMessage(topic);
    switch (kind) {
    // The text stops in the middle of a value, and it is the same on every topic, the whiteboard
    // included.
    case Kind::Malformed:
        return R"({"type":"user","action":"join","data":{"roomid":)";
    // Half of the bytes are kept, rounded down. An envelope loses at least its closing brace and
    // is no longer valid JSON; a paint record loses its tail.
    case Kind::Truncated:
        return real.left(real.size() / 2);
    case Kind::NonUtf8Text: {
        // Invalid sequences where they decide: the paint text, the room of a
        // command (its type is the application's), the type of the others.
        QByteArray text = real;
        // "stroke 1,2 3,4" becomes four invalid bytes followed by " 1,2 3,4". The bytes 0xFF and
        // 0xFE never occur in UTF-8, and 0xC0 0x80 is an overlong form that it forbids.
        if (board)
            return text.replace("stroke", "\xff\xfe\xc0\x80");
        if (topic == userTopic(UserTopic::Command))
            return text.replace("fault_video", "fault\xff\xfe_video");
        // The pattern has no space after the colon, so it finds compact JSON only. If the
        // envelopes were written with spacing, nothing would be replaced and the real message
        // would go out unchanged.
        return text.replace("\"type\":\"", "\"type\":\"\xff\xfe\xc0\x80");
    }
    case Kind::Binary: {
        // The top bit is set in every byte, so none is an ASCII character that JSON could begin
        // with. The sequence runs 0x80, 0xA5, 0xCA, 0xEF, 0x94; as 37 is odd, all 128 values with
        // the top bit set come up once in every 128 bytes.
        QByteArray bytes(4096, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(0x80 | (i * 37 & 0x7f));
        return bytes;
    }
    case Kind::Empty:
        return QByteArray();
    case Kind::GiantGarbage:
        return QByteArray(Giant, '\xff');
    case Kind::GiantEnvelope:
        if (board)
            return paint(QByteArray(Giant, 'p'));
        // This one is valid JSON but names a room other than CurrentRoom, so it must be read in
        // full and still change nothing. The blob alone is 16 MiB and the envelope comes on top,
        // which makes the payload larger than Giant.
        return envelope(LumoMqtt::Type::Page, QStringLiteral("blob"),
                        {{"roomid", QStringLiteral("another_video")}, {"blob", QString(Giant, QLatin1Char('x'))}});
    }
    return QByteArray();
}

// Payloads on which every JSON parser of the library fails.
bool unparseable(Kind kind)
{
    // Non-UTF-8 text keeps the JSON structure and the giant envelope is well formed, so for these
    // two the test does not demand a parser error in the log.
    return kind != Kind::NonUtf8Text && kind != Kind::GiantEnvelope;
}

// The login id is appended to each user's JSON so that a change of it is noticed as well. The list
// keeps the order of getUserList(), so a reordered roster also counts as changed.
QStringList rosterState()
{
    QStringList state;
    for (const Sdk::User &user : UserSession::getInstance()->getUserList())
        state << user.toJson() + user.loginId();
    return state;
}

// Log lines can hold whole payloads here; the test output shows their start.
void printShortened(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The message is cut before it is converted, so a 16 MiB line costs no conversion of its full
    // length. A message of 301 characters prints its first 300 and then its full length.
    const QByteArray line = message.left(300).toLocal8Bit();
    if (message.size() > 300)
        std::fprintf(stderr, "%s... (%d characters)\n", line.constData(), int(message.size()));
    else
        std::fprintf(stderr, "%s\n", line.constData());
}

} // namespace

class RpcCounter : public QObject
{
    Q_OBJECT

public:
    // initTestCase() names this method by the text "onRpc", so it has to be invokable through the
    // meta-object, and a rename must be made in both places; the compiler would not notice a
    // mismatch.
    Q_INVOKABLE void onRpc(const Sdk::Rpc &) { ++received; }
    int received = 0;
};

// Qt Test runs the slots in the order of their declaration. The hostile rows share one broker
// connection and one lesson, and lessonStillWorksAfterwards() has to come last because it counts
// on the roster that they left untouched.
class TestFaultPayloads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void hostilePayloadChangesNothing_data();
    void hostilePayloadChangesNothing();
    void lessonStillWorksAfterwards();

private:
    void joinLesson();
    // A roster count from the device behind everything published so far.
    bool settle();

    MosquittoBroker m_broker;
    DeviceScript m_device;
    MqttPeer m_intruder;
    RpcCounter m_rpcs;
    // Stays null if initTestCase() skips before it installs a handler; qInstallMessageHandler()
    // takes null as a return to Qt's default.
    QtMessageHandler m_previousHandler = nullptr;
    // The number of the last barrier. The first one sent is 1001, far from the real roster sizes
    // of two and three, and none is used twice, so a late count from an earlier settle() cannot
    // end a later one.
    uint m_barrier = 1000;
};

void TestFaultPayloads::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    m_previousHandler = qInstallMessageHandler(printShortened);
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));
    QVERIFY(m_intruder.connectToBroker(m_broker.host(), m_broker.port()));

    // Port, device mode and limits are set before joinLesson(), which makes the session connect to
    // the broker.
    SdkSession::initSdk(QString(), 0);
    lb::setMode(lb::Mode::Test);
    SdkSession::getInstance()->setMqttPort(m_broker.port());
    SdkSession::getInstance()->setUseArm(true);
    // The giant rows are to reach the handlers whole, so the payload limit
    // (whose own tests are in tst_fault_peers) is raised above them.
    MqttLimits limits;
    // Twice Giant, as once would be too little: the giant envelope wraps its 16 MiB blob in
    // further JSON.
    limits.setMaxPayloadBytes(2 * Giant);
    SdkSession::getInstance()->setMqttLimits(limits);
    RpcDispatcher::init();
    // Both subscriptions end in one counter, so the rows compare it only with its value before the
    // hostile message, whichever number an RPC came in under.
    RpcDispatcher::subscribe(0, &m_rpcs, "onRpc");
    RpcDispatcher::subscribe(1, &m_rpcs, "onRpc");
    joinLesson();
}

void TestFaultPayloads::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_device.peer().disconnectFromBroker();
    m_intruder.disconnectFromBroker();
    // Restored last, so that log lines caused by the disconnects are still shortened.
    qInstallMessageHandler(m_previousHandler);
}

void TestFaultPayloads::joinLesson()
{
    QVERIFY(DeviceLesson::joinAsTeacher(SelfId, Room, m_broker.host()));
    LoginSession *login = LoginSession::getInstance();
    QCOMPARE(login->roomId(), CurrentRoom);

    // Two students are in the room before anything hostile arrives.
    QSignalSpy listed(UserSession::getInstance(), &UserSession::userList);
    QVERIFY(m_device.peer().publish(
        userTopic(UserTopic::Status),
        envelope(LumoMqtt::Type::User, LumoMqtt::Action::List,
                 {{"roomid", CurrentRoom}, {"user", QJsonArray{person("s1").toJson(), person("s2").toJson()}}})));
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
    QCOMPARE(UserSession::getInstance()->getUserList().size(), 2);
}

// m_intruder sends the count itself, behind its hostile payload. When UserSession reports that
// very number, the payload before it has been through the library, and the absence of signals can
// be checked without a fixed delay.
bool TestFaultPayloads::settle()
{
    const uint token = ++m_barrier;
    QSignalSpy counts(UserSession::getInstance(), &UserSession::userNumChanged);
    if (!m_intruder.publish(userTopic(UserTopic::Status),
                            envelope(LumoMqtt::Type::User, LumoMqtt::Action::Number,
                                     {{"roomid", CurrentRoom}, {"count", int(token)}}),
                            1))
        return false;
    // Only the newest count is compared, so others that arrive in between do no harm. The wait is
    // long because a 16 MiB payload may be ahead of the barrier.
    return QTest::qWaitFor([&] { return !counts.isEmpty() && counts.last().at(0).toUInt() == token; }, 30000);
}

void TestFaultPayloads::hostilePayloadChangesNothing_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<Kind>("kind");
    const QList<QPair<const char *, QString>> topics{
        {"detection", LumoMqtt::Topics::detection()},
        {"class", LumoMqtt::Topics::classTopic()},
        {"user status", userTopic(UserTopic::Status)},
        {"signal", userTopic(UserTopic::Signal)},
        {"command", userTopic(UserTopic::Command)},
        {"board in", userTopic(UserTopic::BoardIn)},
    };
    const QList<QPair<const char *, Kind>> kinds{
        {"malformed", Kind::Malformed}, {"truncated", Kind::Truncated},
        {"non-UTF-8 text", Kind::NonUtf8Text}, {"binary", Kind::Binary},
        {"empty", Kind::Empty}, {"16 MiB garbage", Kind::GiantGarbage},
        {"16 MiB envelope", Kind::GiantEnvelope},
    };
    // Six topics by seven kinds give 42 rows, named like "signal, truncated".
    for (const auto &topic : topics) {
        for (const auto &kind : kinds)
            QTest::addRow("%s, %s", topic.first, kind.first) << topic.second << kind.second;
    }
}

void TestFaultPayloads::hostilePayloadChangesNothing()
{
    QFETCH(QString, topic);
    QFETCH(Kind, kind);
    const QByteArray payload = hostile(topic, kind);
    const bool board = topic == userTopic(UserTopic::BoardIn);

    LoginSession *login = LoginSession::getInstance();
    UserSession *users = UserSession::getInstance();
    MsgSession *msgs = MsgSession::getInstance();
    const QStringList roster = rosterState();
    const QString self = users->self().toJson();
    // A QSignalSpy cannot be copied, so the list holds pointers. The signatures are text: one that
    // matches no signal gives an invalid spy that stays empty, so they must be kept in step with
    // the classes.
    QList<QSignalSpy *> silent;
    for (const char *signal : {SIGNAL(findMqttArmRS(int,QString,QString)), SIGNAL(joinRoomResult(QString,bool,QString)),
                               SIGNAL(armLeaveRoomResult(QString,bool,QString))})
        silent << new QSignalSpy(login, signal);
    // userNumChanged is left out on purpose, since settle() raises it in every row.
    for (const char *signal : {SIGNAL(userIn(Sdk::User)), SIGNAL(userOut(Sdk::User)), SIGNAL(userUpdate(Sdk::User)),
                               SIGNAL(userAbnormal(Sdk::User)), SIGNAL(userList(QList<Sdk::User>)),
                               SIGNAL(signalDisconnect(int,QString)), SIGNAL(reconectFailed(int,QString))})
        silent << new QSignalSpy(users, signal);
    for (const char *signal : {SIGNAL(roomChatMsg(QString,Sdk::Msg)), SIGNAL(groupChatMsg(QString,Sdk::Msg)),
                               SIGNAL(chatMsg(Sdk::Msg)), SIGNAL(mqttCmd(QString,QString,QByteArray))})
        silent << new QSignalSpy(msgs, signal);
    QSignalSpy breaks(MqttSession::getInstance(), &MqttSession::connectBreak);
    QSignalSpy paints(msgs, &MsgSession::groupPaintRpc);
    // Starts below zero so that an empty payload that arrived, size 0, differs from one that never
    // did.
    int deliveredSize = -1;
    const QMetaObject::Connection watch = connect(MqttSession::getInstance(), &MqttSession::receiveMsg, this,
                                                  [&](const QString &on, const QByteArray &bytes) {
                                                      // Only the first delivery counts. The barrier of
                                                      // settle() travels on the user status topic, and in
                                                      // the rows for that topic it would otherwise
                                                      // overwrite the size of the hostile payload.
                                                      if (on == topic && deliveredSize < 0)
                                                          deliveredSize = bytes.size();
                                                  });
    const int rpcsBefore = m_rpcs.received;
    LogCapture log;

    QVERIFY(m_intruder.publish(topic, payload, 1, false, 30000));
    QVERIFY(settle());
    disconnect(watch);

    // Without this check a payload that the broker dropped would pass the rest of the row, since
    // nothing would have changed.
    QCOMPARE(deliveredSize, payload.size());
    QCOMPARE(breaks.count(), 0);
    for (QSignalSpy *spy : qAsConst(silent))
        QVERIFY2(spy->isEmpty(), spy->signal().constData());
    qDeleteAll(silent);
    QCOMPARE(m_rpcs.received, rpcsBefore);
    QCOMPARE(login->roomId(), CurrentRoom);
    QCOMPARE(users->self().toJson(), self);
    QCOMPARE(rosterState(), roster);

    if (board) {
        // A paint record is used as far as it goes: one whiteboard message.
        QCOMPARE(paints.count(), 1);
    } else {
        QCOMPARE(paints.count(), 0);
        if (unparseable(kind)) {
            // Matches a whole line made of a number, a space and a non-empty quoted text, such as
            // 17 "some error".
            const QRegularExpression parseError(QStringLiteral(R"(^\d+ ".+"$)"));
            QVERIFY2(!log.lines().filter(parseError).isEmpty(), "no log line with the parser's error");
        }
    }
}

void TestFaultPayloads::lessonStillWorksAfterwards()
{
    QSignalSpy in(UserSession::getInstance(), &UserSession::userIn);
    QSignalSpy chat(MsgSession::getInstance(), &MsgSession::roomChatMsg);
    QVERIFY(m_device.peer().publish(userTopic(UserTopic::Status),
                                    envelope(LumoMqtt::Type::User, LumoMqtt::Action::Join,
                                             {{"roomid", CurrentRoom}, {"user", person("late").toJson()}})));
    QVERIFY(m_device.peer().publish(userTopic(UserTopic::Signal), realMessage(userTopic(UserTopic::Signal))));
    // The chat was published last, so the test waits for it and then checks the join without
    // waiting again. The roster grows from the two students of joinLesson() to three.
    QTRY_COMPARE_WITH_TIMEOUT(chat.count(), 1, 10000);
    QCOMPARE(in.count(), 1);
    QCOMPARE(UserSession::getInstance()->getUserList().size(), 3);
    QVERIFY(UserSession::getInstance()->contains(QStringLiteral("late")));
}

// Runs the slots under a QCoreApplication, which gives the waits an event loop without needing a
// display. The moc file is included below because the Q_OBJECT classes are defined in this source
// file.
QTEST_GUILESS_MAIN(TestFaultPayloads)
#include "tst_fault_payloads.moc"
