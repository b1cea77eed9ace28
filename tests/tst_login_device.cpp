// LoginSession on the device path: discovery and the class handshake over a
// private mosquitto broker, with a scripted device answering as "arm".

#include "devicescript.h"
#include "logcapture.h"
#include "testbroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <sdksession.h>

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace lb = rtc::loopback;

// Runs the event loop until the condition holds, waking on every event
// rather than polling: this test makes many broker round trips.
template<typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer heartbeat;
    // WaitForMoreEvents blocks until something happens, so without this 20 ms tick a silent broker
    // would keep the loop from looking at its deadline again.
    heartbeat.start(20);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // processing an event.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// As QTRY_COMPARE and QTRY_VERIFY, on waitUntil.
#define WAIT_COMPARE(actual, expected)                                                                                 \
    do {                                                                                                               \
        waitUntil([&] { return (actual) == (expected); });                                                             \
        QCOMPARE(actual, expected);                                                                                    \
    } while (false)
// The result of waitUntil is dropped on purpose: the check that follows evaluates the expression
// once more and reports it. The expression therefore runs many times and must have no side
// effects. A failing check returns from the enclosing function, which has to return void; in a
// helper it leaves just the helper.
#define WAIT_VERIFY(condition)                                                                                         \
    do {                                                                                                               \
        waitUntil([&] { return bool(condition); });                                                                    \
        QVERIFY(condition);                                                                                            \
    } while (false)

using LumoMqtt::Topics::UserTopic;

namespace {

const QString UserId = QStringLiteral("dev-user");
// Handed to joinMqttRoom as text and expected back as that same string under "user" in the start
// request, not as a nested object.
const QString UserJson = QStringLiteral(R"({"userId":"dev-user","role":"1","name":"Op"})");
// Test-only topics: a fence that proves the library's earlier packets reached
// the broker, and a marker that ends a subscription probe.
const QString FenceTopic = QStringLiteral("test/login/fence");
const QString MarkerTopic = QStringLiteral("test/login/marker");

QString detection()
{
    return LumoMqtt::Topics::detection();
}

QString classTopic()
{
    return LumoMqtt::Topics::classTopic();
}

// Data that is not a JSON object reads as an empty object, so a malformed envelope fails the
// comparison with the expected members.
QJsonObject dataOf(const MqttProtocol &envelope)
{
    return QJsonDocument::fromJson(envelope.data()).object();
}

int countOn(const QSignalSpy &received, const QString &topic)
{
    int count = 0;
    for (const QVariantList &message : received)
        count += message.at(0).toString() == topic ? 1 : 0;
    return count;
}

// The first argument of findMqttArmRS is the device's number, or -1 when the connection ended. A
// reconnect can report -1 before the answer, so the whole list is searched and not just its first
// entry.
bool hasDeviceAnswer(const QSignalSpy &found)
{
    for (const QVariantList &entry : found) {
        if (entry.at(0).toInt() != -1)
            return true;
    }
    return false;
}

// Failed is kept apart from NotReceived so that a broken or timed-out round trip cannot pass for a
// missing subscription.
enum class Probe { Received, NotReceived, Failed };

} // namespace

// The tests share one broker, one scripted device and the library's singletons, and Qt Test runs
// them in the order declared here. The handshake test has to stay first because it expects the
// library not to be connected yet; the later ones accept whatever connection they find.
class TestLoginDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void handshakeFromDetectionToJoin();
    void startAnswersForOthersIgnoredAndRefusalUnsubscribes();
    void missingMembersReadAsZeroOrEmpty();
    void deviceEndsClass_data();
    void deviceEndsClass();
    void leaveRoomPublishesOneEnd();
    void ownEchoesAndForeignSourcesIgnored();
    void findMqttArmToConnectedAddress();
    void findMqttArmToNewAddress();
    void unusableUserIdsNeverNameTopics_data();
    void unusableUserIdsNeverNameTopics();
    void brokerLost_data();
    void brokerLost();

private:
    void logIn(const QString &userId);
    void ensureDeviceFound();
    void joinDeviceRoom(const QString &roomId);
    bool fence();
    Probe libraryReceives(const QString &topic);
    bool startDevice();

    TestBroker m_broker;
    DeviceScript m_device;
    // Counts on across tests and is not reset by init(), so a token still under way from an
    // earlier fence cannot satisfy a later one.
    int m_fences = 0;
};

void TestLoginDevice::initTestCase()
{
    SKIP_WITHOUT_TEST_BROKER();
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    SdkSession::initSdk(QString(), 0);
    SdkSession::getInstance()->setMqttQos(TestBroker::publishQos());
    // Test mode has to be set before logIn(), which delivers its login callback through the
    // loopback. The port is set before any test makes the library connect.
    lb::setMode(lb::Mode::Test);
    SdkSession::getInstance()->setMqttPort(m_broker.port());
    QVERIFY(startDevice());
    logIn(UserId);
}

// Undoes what single tests switch off, such as answers to start requests or the device mode that
// brokerLost changes. The connection, the logged-in user and the answer given to setDetectAnswer
// are not reset here.
void TestLoginDevice::init()
{
    SdkSession::getInstance()->setUseArm(true);
    m_device.setAnswersDetection(true);
    m_device.setAnswersStart(true);
    m_device.setStartAnswer(0, QString());
    m_device.clear();
}

void TestLoginDevice::cleanupTestCase()
{
    // The library's session does not belong to this object, so it is disconnected while the broker
    // member still exists.
    MqttSession::getInstance()->disconnectMqtt();
    m_device.peer().disconnectFromBroker();
}

// The fence subscription belongs to starting the device: fence() watches for its token on this
// peer. brokerLost calls this again after it has restarted the broker.
bool TestLoginDevice::startDevice()
{
    return m_device.start(m_broker.host(), m_broker.port()) && m_device.peer().subscribe(FenceTopic);
}

// Makes userId the library's current user by posting a successful login callback, with no server
// involved. The spy exists before the post so that the result cannot slip past it. The id is
// passed on unchecked, which lets a test log in with an unusable one.
void TestLoginDevice::logIn(const QString &userId)
{
    QSignalSpy results(LoginSession::getInstance(), &LoginSession::loginResult);
    rtc::LoginUserInfo record;
    record.userId = userId.toStdString();
    record.loginId = "L-" + userId.toStdString();
    QVERIFY(lb::postAndWait([record](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", record); }));
    WAIT_COMPARE(results.count(), 1);
}

// Leaves the library connected with a device found, whether it was connected before or not. A late
// answer to an earlier request satisfies it as well, so its own request may still be under way on
// return; tests that count requests call fence() next.
void TestLoginDevice::ensureDeviceFound()
{
    QSignalSpy found(LoginSession::getInstance(), &LoginSession::findMqttArmRS);
    LoginSession::getInstance()->findMqttArm(m_broker.host());
    WAIT_VERIFY(hasDeviceAnswer(found));
}

void TestLoginDevice::joinDeviceRoom(const QString &roomId)
{
    ensureDeviceFound();
    QSignalSpy joined(LoginSession::getInstance(), &LoginSession::joinRoomResult);
    // A return of 0 says that the request was taken; whether the device agreed comes later as the
    // second argument of joinRoomResult. The session's room id gets a suffix: "R3" becomes
    // "R3_video", which is the id to use in later device messages.
    QCOMPARE(LoginSession::getInstance()->joinMqttRoom(roomId, UserJson, QVariantMap()), 0);
    WAIT_COMPARE(joined.count(), 1);
    QCOMPARE(joined.at(0).at(1).toBool(), true);
}

// Packets on one connection are handled by the broker in order: once the
// library's fence publication reaches the peer, every subscription change
// the library made before it is in force. The fence goes at QoS 2 like the
// library's envelopes: the broker forwards those only when their handshake
// completes, so a QoS 0 fence could overtake an envelope sent before it.
bool TestLoginDevice::fence()
{
    const QByteArray token = QByteArray::number(++m_fences);
    MqttSession::getInstance()->pushMessage(FenceTopic, token, SdkSession::getInstance()->mqttQos(), false);
    // Searches all fence payloads received so far, since earlier tokens may still be in the list.
    return waitUntil([&] { return m_device.peer().payloads(FenceTopic).contains(token); });
}

// Whether the library is subscribed to a filter matching topic: the peer
// publishes a probe and then a marker; the broker forwards both in order.
Probe TestLoginDevice::libraryReceives(const QString &topic)
{
    MqttSession *mqtt = MqttSession::getInstance();
    // The fence after this subscription makes sure that it is in force before the marker is
    // published; otherwise the marker could be lost and the probe would end as Failed after the
    // timeout.
    mqtt->subscribeTopic(MarkerTopic);
    if (!fence())
        return Probe::Failed;
    QSignalSpy received(mqtt, &MqttSession::receiveMsg);
    if (!m_device.peer().publish(topic, "probe") || !m_device.peer().publish(MarkerTopic, "marker"))
        return Probe::Failed;
    if (!waitUntil([&] { return countOn(received, MarkerTopic) > 0; }))
        return Probe::Failed;
    // Once the marker has arrived, a matching probe must have arrived before it. Absence is thus
    // proved by order, without waiting for a timeout.
    return countOn(received, topic) > 0 ? Probe::Received : Probe::NotReceived;
}

void TestLoginDevice::handshakeFromDetectionToJoin()
{
    LoginSession *session = LoginSession::getInstance();
    QVERIFY(!MqttSession::getInstance()->isConnected());
    QSignalSpy found(session, &LoginSession::findMqttArmRS);
    QSignalSpy joined(session, &LoginSession::joinRoomResult);
    LogCapture log;
    m_device.setDetectAnswer(7, QStringLiteral("arm-7"), QStringLiteral("class-room-1"));

    session->findMqttArm(m_broker.host());
    // Checked before the event loop runs again: the address is stored during the call, not when
    // the broker answers.
    QCOMPARE(SdkSession::getInstance()->mqttIp(), m_broker.host());
    WAIT_COMPARE(found.count(), 1);
    QCOMPARE(found.at(0), (QVariantList{7, QStringLiteral("arm-7"), QStringLiteral("class-room-1")}));
    QCOMPARE(log.count(QStringLiteral("Mqtt===ops receive detect ack")), 1);

    const QList<MqttProtocol> asks = m_device.received(detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask);
    QCOMPARE(asks.size(), 1);
    QCOMPARE(asks.at(0).source(), QStringLiteral("pc"));
    // Before a join there is no teacher name to send, so the request identifies the user by id
    // alone and the sender's name is empty.
    QCOMPARE(dataOf(asks.at(0)), (QJsonObject{{"uuid", UserId}}));
    const LumoMqtt::Sender asker = LumoMqtt::Sender::fromJson(asks.at(0).sender());
    QCOMPARE(asker.uuid(), UserId);
    QCOMPARE(asker.role(), 0);
    QCOMPARE(asker.name(), QString());
    QCOMPARE(asker.viaUrl(), QString());

    // Found, not joined: the per-user topics are not subscribed yet.
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::Signal, UserId)), Probe::NotReceived);

    // The device reports its own room id, which the result carries.
    m_device.setStartAnswer(0, QString(), QStringLiteral("device-room"));
    // "roomid" and "user" are given false values to show that the library's own replace them,
    // while an unknown member such as "lesson" passes through unchanged. "teachername" stays in
    // the data and also becomes the sender's name.
    const QVariantMap info{{"teachername", QStringLiteral("Teacher T")},
                           {"roomid", QStringLiteral("bogus")},
                           {"user", QStringLiteral("bogus")},
                           {"lesson", 3}};
    QCOMPARE(session->joinMqttRoom(QStringLiteral("R1"), UserJson, info), 0);
    QCOMPARE(session->roomId(), QStringLiteral("R1_video"));
    WAIT_COMPARE(joined.count(), 1);
    // The result names the room from the device's answer, though the session itself keeps
    // "R1_video".
    QCOMPARE(joined.at(0), (QVariantList{QStringLiteral("device-room"), true, QString()}));
    QCOMPARE(log.count(QStringLiteral("aaaaaaaaaaaarm ack class")), 1);
    QCOMPARE(log.count(QStringLiteral("joinMqttRoom")), 1);
    // value(0) gives an empty string when no such line was logged, so the check fails instead of
    // indexing an empty list.
    QVERIFY(log.linesStartingWith(QStringLiteral("subscribeTopic")).value(0).contains(UserId));

    const QList<MqttProtocol> starts =
        m_device.received(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart);
    QCOMPARE(starts.size(), 1);
    const QJsonObject expectedData{{"teachername", "Teacher T"}, {"roomid", "R1_video"}, {"user", UserJson},
                                   {"lesson", 3}};
    QCOMPARE(dataOf(starts.at(0)), expectedData);
    const LumoMqtt::Sender starter = LumoMqtt::Sender::fromJson(starts.at(0).sender());
    QCOMPARE(starter.uuid(), UserId);
    QCOMPARE(starter.role(), 0);
    QCOMPARE(starter.name(), QStringLiteral("Teacher T"));
    QCOMPARE(starter.viaUrl(), QString());

    // The counterpart of the probe before the join: these four per-user topics are subscribed by
    // joining, not by finding the device.
    for (const UserTopic kind : {UserTopic::Status, UserTopic::Signal, UserTopic::BoardIn, UserTopic::Command})
        QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(kind, UserId)), Probe::Received);
}

void TestLoginDevice::startAnswersForOthersIgnoredAndRefusalUnsubscribes()
{
    ensureDeviceFound();
    LoginSession *session = LoginSession::getInstance();
    m_device.setAnswersStart(false);
    QSignalSpy joined(session, &LoginSession::joinRoomResult);
    session->joinMqttRoom(QStringLiteral("R2"), UserJson, QVariantMap());
    // Answering by hand makes sense once the request is out, so the test waits until the device
    // has it.
    WAIT_COMPARE(m_device.count(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart), 1);

    // Delivered in order: the answer for someone else comes first.
    QVERIFY(m_device.sendClass(LumoMqtt::Action::AckStart, QStringLiteral("R2_video"), QStringLiteral("other-user"),
                               0, QString()));
    QVERIFY(m_device.sendClass(LumoMqtt::Action::AckStart, QStringLiteral("R2_video"), UserId, 3,
                               QStringLiteral("busy")));
    WAIT_COMPARE(joined.count(), 1);
    // Had the first answer been accepted, the entry would read as a success with no error text.
    // One entry with "busy" shows that the answer was matched by user id and that result 3 counts
    // as a refusal.
    QCOMPARE(joined.at(0), (QVariantList{QStringLiteral("R2_video"), false, QStringLiteral("busy")}));
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::Signal, UserId)), Probe::NotReceived);
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::Command, UserId)), Probe::NotReceived);
}

void TestLoginDevice::missingMembersReadAsZeroOrEmpty()
{
    ensureDeviceFound();
    LoginSession *session = LoginSession::getInstance();
    m_device.setAnswersStart(false);
    QSignalSpy found(session, &LoginSession::findMqttArmRS);
    QSignalSpy joined(session, &LoginSession::joinRoomResult);

    // A late answer to an earlier request may arrive too; this one is told
    // apart by its empty device id.
    QVERIFY(m_device.send(detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ack, QJsonObject()));
    WAIT_VERIFY(found.contains(QVariantList{0, QString(), QString()}));

    session->joinMqttRoom(QStringLiteral("R6"), UserJson, QVariantMap());
    WAIT_COMPARE(m_device.count(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart), 1);
    // Without "result" the start counts as a success: the room is kept.
    QVERIFY(m_device.send(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AckStart,
                          QJsonObject{{"uuid", UserId}}));
    WAIT_COMPARE(joined.count(), 1);
    // The room id is taken from the answer and does not fall back to the session's "R6_video",
    // hence the empty string.
    QCOMPARE(joined.at(0), (QVariantList{QString(), true, QString()}));
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::Signal, UserId)), Probe::Received);
}

void TestLoginDevice::deviceEndsClass_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("ends");

    // An "end" takes effect when room, user and source "arm" all fit; each of the last three rows
    // breaks one of these. The result code does not decide whether the class ends, just the
    // success flag: 0 gives true and 2 gives false.
    QTest::newRow("this user, success") << "R3_video" << UserId << "arm" << 0 << true;
    QTest::newRow("this user, failure") << "R3_video" << UserId << "arm" << 2 << true;
    QTest::newRow("another user") << "R3_video" << "other-user" << "arm" << 0 << false;
    QTest::newRow("another room") << "R9_video" << UserId << "arm" << 0 << false;
    QTest::newRow("sent by a pc") << "R3_video" << UserId << "pc" << 0 << false;
}

void TestLoginDevice::deviceEndsClass()
{
    QFETCH(QString, roomId);
    QFETCH(QString, uuid);
    QFETCH(QString, source);
    QFETCH(int, result);
    QFETCH(bool, ends);

    joinDeviceRoom(QStringLiteral("R3"));
    QSignalSpy left(LoginSession::getInstance(), &LoginSession::armLeaveRoomResult);
    LogCapture log;
    QVERIFY(m_device.sendClass(LumoMqtt::Action::End, roomId, uuid, result, QStringLiteral("closed"), source));
    // Every "end" is logged, whether or not it concerns this user.
    WAIT_COMPARE(log.count(QStringLiteral("ops receive arm leave room")), 1);
    // The logged line shows that the message was handled, so a count of 0 means that it was
    // ignored and not that it is still on its way.
    QCOMPARE(left.count(), ends ? 1 : 0);
    if (ends)
        QCOMPARE(left.at(0), (QVariantList{roomId, result == 0, QStringLiteral("closed")}));
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::Signal, UserId)),
             ends ? Probe::NotReceived : Probe::Received);
    // The device ending the class drops the subscriptions but leaves the session's room id as it
    // was.
    QCOMPARE(LoginSession::getInstance()->roomId(), QStringLiteral("R3_video"));
}

void TestLoginDevice::leaveRoomPublishesOneEnd()
{
    joinDeviceRoom(QStringLiteral("R4"));
    LoginSession *session = LoginSession::getInstance();
    // Both records still hold the join; clearing them makes the counts below speak of the leave
    // alone.
    m_device.clear();
    lb::clearCalls();
    QSignalSpy armLeft(session, &LoginSession::armLeaveRoomResult);
    QSignalSpy left(session, &LoginSession::leaveRoomResult);
    LogCapture log;

    QCOMPARE(session->leaveRoom(), 0);
    WAIT_COMPARE(m_device.count(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::End), 1);
    const MqttProtocol end = m_device.received(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::End).at(0);
    QCOMPARE(end.source(), QStringLiteral("pc"));
    QCOMPARE(dataOf(end), (QJsonObject{{"result", 0}, {"uuid", UserId}, {"roomid", "R4_video"}, {"error", ""}}));
    const LumoMqtt::Sender sender = LumoMqtt::Sender::fromJson(end.sender());
    QCOMPARE(sender.uuid(), UserId);
    QCOMPARE(sender.role(), 0);
    QCOMPARE(sender.name(), QString());

    // Its own "end" comes back from the broker and is dropped.
    WAIT_COMPARE(log.count(QStringLiteral("ops receive arm leave room")), 1);
    QCOMPARE(armLeft.count(), 0);
    // On the device path leaving is just this message: no leave result is signalled, no leaveRoom
    // call reaches the loopback, and the room id stays.
    QCOMPARE(left.count(), 0);
    QCOMPARE(session->roomId(), QStringLiteral("R4_video"));
    QCOMPARE(lb::callCount("leaveRoom"), std::size_t(0));
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::Status, UserId)), Probe::NotReceived);
    QCOMPARE(libraryReceives(LumoMqtt::Topics::userTopic(UserTopic::BoardIn, UserId)), Probe::NotReceived);
    // Counted again because the probes above each passed a fence: a second "end" published by the
    // library before them would have reached the device by now.
    QCOMPARE(m_device.count(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::End), 1);
}

void TestLoginDevice::ownEchoesAndForeignSourcesIgnored()
{
    ensureDeviceFound();
    // The request from ensureDeviceFound may still be under way; it has to reach the device before
    // the record is cleared and the answers are switched off.
    QVERIFY(fence());
    LoginSession *session = LoginSession::getInstance();
    m_device.clear();
    m_device.setAnswersDetection(false);
    m_device.setAnswersStart(false);
    QSignalSpy found(session, &LoginSession::findMqttArmRS);
    QSignalSpy joined(session, &LoginSession::joinRoomResult);
    QSignalSpy received(MqttSession::getInstance(), &MqttSession::receiveMsg);

    session->findMqttArm(m_broker.host());
    // The library is subscribed to the topic it asks on, so its own request comes back first; the
    // "pad" answer makes the second message, and the start request below returns on the class
    // topic in the same way.
    WAIT_COMPARE(countOn(received, detection()), 1);
    QVERIFY(m_device.sendDetectAck(QStringLiteral("pad")));
    WAIT_COMPARE(countOn(received, detection()), 2);
    session->joinMqttRoom(QStringLiteral("R5"), UserJson, QVariantMap());
    WAIT_COMPARE(countOn(received, classTopic()), 1);
    // All three messages have been received by now, so these zeros mean that they were dropped
    // because of their source. The same answer sent as "arm" is then accepted.
    QCOMPARE(found.count(), 0);
    QCOMPARE(joined.count(), 0);

    QVERIFY(m_device.sendDetectAck(QStringLiteral("arm")));
    WAIT_COMPARE(found.count(), 1);
}

void TestLoginDevice::findMqttArmToConnectedAddress()
{
    ensureDeviceFound();
    QVERIFY(fence());
    const int connections = m_broker.connectionCount();
    m_device.clear();
    QSignalSpy states(MqttSession::getInstance(), &MqttSession::stateChanged);
    LogCapture log;

    LoginSession::getInstance()->findMqttArm(m_broker.host());
    WAIT_COMPARE(m_device.count(detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask), 1);
    // Waiting for one request cannot show that there is no second. The fence, published after the
    // call, arrives behind anything the call sent, so the recount is final.
    QVERIFY(fence());
    QCOMPARE(m_device.count(detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask), 1);
    QCOMPARE(states.count(), 0);
    QCOMPARE(log.count(QStringLiteral("connectMqtt")), 0);
    QCOMPARE(log.count(QStringLiteral("stop mqtt")), 0);
    QCOMPARE(m_broker.connectionCount(), connections);
}

void TestLoginDevice::findMqttArmToNewAddress()
{
    ensureDeviceFound();
    // Earlier detection requests must have reached the device before it
    // forgets what it received, or a late one is counted here.
    QVERIFY(fence());
    const int connections = m_broker.connectionCount();
    LoginSession *session = LoginSession::getInstance();
    QSignalSpy found(session, &LoginSession::findMqttArmRS);
    QSignalSpy states(MqttSession::getInstance(), &MqttSession::stateChanged);
    QSignalSpy breaks(MqttSession::getInstance(), &MqttSession::connectBreak);
    LogCapture log;
    m_device.clear();

    // "localhost" leads to the same broker but differs from the stored address as text, so the
    // library has to change connections without a second broker being needed.
    session->findMqttArm(QStringLiteral("localhost"));
    // Read without waiting: the old connection is stopped within the call itself.
    const QStringList stops = log.linesStartingWith(QStringLiteral("stop mqtt"));
    QCOMPARE(stops.size(), 1);
    QVERIFY2(stops.at(0).contains(m_broker.host()) && stops.at(0).contains("new mqtt")
                 && stops.at(0).contains("localhost"),
             qPrintable(stops.at(0)));
    QCOMPARE(SdkSession::getInstance()->mqttIp(), QStringLiteral("localhost"));

    // The old connection ends (reported as -1), then the device answers over
    // the new one.
    WAIT_VERIFY(hasDeviceAnswer(found));
    QCOMPARE(found.at(0), (QVariantList{-1, QString(), QString()}));
    // State 0 marks the break between the two connections, and 2 is the state in which the
    // device's answer arrived. A deliberate change of address is not reported as connectBreak.
    QVERIFY(states.contains(QVariantList{0}));
    QCOMPARE(states.last(), (QVariantList{2}));
    QCOMPARE(breaks.count(), 0);
    // The count is of connections made, not of those open: the old one has ended, yet the number
    // grows by one.
    WAIT_COMPARE(m_broker.connectionCount(), connections + 1);
    QCOMPARE(m_device.count(detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask), 1);
}

void TestLoginDevice::unusableUserIdsNeverNameTopics_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("probeTopic");

    // Each probe topic is one that a subscription built from the raw id would match. An empty id
    // would leave the bare prefix, and "+" or "#" as the last level would take in the signals of
    // "someone" else.
    QTest::newRow("empty") << QString() << "lumo/remote/signal/";
    QTest::newRow("single-level wildcard") << "+" << "lumo/remote/signal/someone";
    QTest::newRow("multi-level wildcard") << "#" << "lumo/remote/signal/someone";
    // On RabbitMQ "ada/lovelace" is the topic of "ada.lovelace", and a "*"
    // word subscribes every user's topics.
    QTest::newRow("level separator") << "ada/lovelace" << "lumo/remote/signal/ada.lovelace";
    QTest::newRow("star word") << "ada.*" << "lumo/remote/signal/ada.someone";
}

void TestLoginDevice::unusableUserIdsNeverNameTopics()
{
    QFETCH(QString, userId);
    QFETCH(QString, probeTopic);

    // The device is found while the usable id is still logged in; the login that follows replaces
    // just the user.
    ensureDeviceFound();
    logIn(userId);
    LoginSession *session = LoginSession::getInstance();
    m_device.setAnswersStart(false);
    const QString refusal = QStringLiteral("refused topic for unusable user id");
    LogCapture log;

    QCOMPARE(session->joinMqttRoom(QStringLiteral("R7"), UserJson, QVariantMap()), 0);
    WAIT_COMPARE(m_device.count(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart), 1);
    // One refusal for each of the four per-user topics. The start request still goes out, since
    // the class topic does not contain the user id.
    QCOMPARE(log.count(refusal), 4);
    QCOMPARE(libraryReceives(probeTopic), Probe::NotReceived);

    QCOMPARE(session->leaveRoom(), 0);
    WAIT_COMPARE(m_device.count(classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::End), 1);
    // Leaving refuses the same four topics again when unsubscribing, which makes 4 + 4 = 8.
    QCOMPARE(log.count(refusal), 8);

    // The tests that follow expect UserId to be the current user, and init() does not log in.
    logIn(UserId);
}

void TestLoginDevice::brokerLost_data()
{
    QTest::addColumn<bool>("deviceMode");
    QTest::newRow("device mode") << true;
    QTest::newRow("engine mode") << false;
}

void TestLoginDevice::brokerLost()
{
    QFETCH(bool, deviceMode);

    joinDeviceRoom(QStringLiteral("R8"));
    // Switched after the join, which needs the device; the loss of the broker is then handled in
    // the mode of this row.
    SdkSession::getInstance()->setUseArm(deviceMode);
    LoginSession *session = LoginSession::getInstance();
    QSignalSpy found(session, &LoginSession::findMqttArmRS);
    QSignalSpy left(session, &LoginSession::armLeaveRoomResult);
    LogCapture log;

    m_broker.stop();
    WAIT_COMPARE(found.count(), 1);
    QCOMPARE(found.at(0), (QVariantList{-1, QString(), QString()}));
    // Losing the connection is reported through findMqttArmRS in both modes, but it ends the class
    // just in device mode. The room result then carries the session's room id, a failure and the
    // text "-1".
    QCOMPARE(left.count(), deviceMode ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("aaaaaaaaarm will")), deviceMode ? 1 : 0);
    if (deviceMode)
        QCOMPARE(left.at(0), (QVariantList{QStringLiteral("R8_video"), false, QStringLiteral("-1")}));

    // The device lost the broker as well; it reconnects once it has noticed.
    WAIT_VERIFY(!m_device.peer().isConnected());
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    // Brings back the broker and the device for the next row. The library is left disconnected
    // here; the next joinDeviceRoom connects it again through findMqttArm.
    QVERIFY(startDevice());
}

QTEST_GUILESS_MAIN(TestLoginDevice)
#include "tst_login_device.moc"
