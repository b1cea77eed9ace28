// The roster in device mode and the device-mode profile update, through a
// private mosquitto broker with a scripted classroom device on the other end.

#include "logcapture.h"
#include "loginsession.h"
#include "testbroker.h"
#include "mqttpeer.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "sdksession.h"
#include "sdkuser.h"
#include "usersession.h"

#include <loopback/loopbackcontrol.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using LumoMqtt::Topics::UserTopic;

namespace {

// Doubles as the user of the own status topic and as the first entry of the rosters the tests
// expect.
const QString SelfId = QStringLiteral("dev-teacher");
// joinRoom() is given "hall", and initTestCase() checks that roomId() then reads "hall_video".
// Events have to carry this longer form to be accepted.
const QString Room = QStringLiteral("hall_video");
// A "number" event with this count marks that every earlier message was handled.
constexpr uint Barrier = 4242;

// Without a name the id serves as the name, so a test can tell an untouched entry by userName()
// being equal to the id. No login id is set.
Sdk::User record(const QString &userId, const QString &name = QString())
{
    return Sdk::User(userId, 0, name.isEmpty() ? userId : name, true, true, false, false, false, true, false);
}

// Keeps list order and duplicates, so a single QCOMPARE checks membership and order at once.
QStringList ids(const QList<Sdk::User> &users)
{
    QStringList result;
    for (const Sdk::User &user : users)
        result << user.userId();
    return result;
}

QString statusTopic(const QString &userId)
{
    return LumoMqtt::Topics::userTopic(UserTopic::Status, userId);
}

// Wraps `data` as the classroom device would send it, with the source set to Arm. The source
// matters to updateRequests(), which keeps messages of source Pc only and so passes over whatever
// the scripted device has published itself.
QByteArray envelope(const QString &type, const QString &action, const QJsonObject &data)
{
    const LumoMqtt::Sender device(QStringLiteral("arm-1"), 0, QStringLiteral("Classroom"), QString());
    MqttProtocol message(type, action, device.toJson(), QJsonDocument(data).toJson(QJsonDocument::Compact));
    message.setSource(LumoMqtt::Source::Arm);
    return message.toString();
}

// The user goes in as the JSON text that toJson() returns, not as a nested object.
// listMergesStringRecords() shows that a nested object is not readable as a user.
QByteArray userEvent(const QString &action, const Sdk::User &user, const QString &roomId = Room)
{
    return envelope(LumoMqtt::Type::User, action, {{"roomid", roomId}, {"user", user.toJson()}});
}

} // namespace

// Drives UserSession from outside: m_device publishes events through the private broker, the
// library's MQTT session receives them, and the tests look at the signals and the roster that
// result. The session objects are shared by all tests in the process, so most tests first call
// restartRosterWith() to get a known roster. Delivery is asynchronous, so they then publish, call
// settle(), and compare only after that.
class TestUserDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void joinKeepsOrderAndOwnJoinStartsAfresh();
    void quitAndAbnormalRemoveAnyLogin_data();
    void quitAndAbnormalRemoveAnyLogin();
    void ackUpdateOverwritesButNeverAdds();
    void listMergesStringRecords();
    void countsAndConnectionEvents();
    void messagesNotForThisRosterAreDropped_data();
    void messagesNotForThisRosterAreDropped();
    void updateUserinfoAsksTheDevice();
    void updateUserinfoPublishesNothingForAnUnusableOwnId();

private:
    void publish(const QByteArray &payload, const QString &topic = statusTopic(SelfId));
    // Publishes a "number" event behind everything sent so far and waits for it.
    void settle();
    // Leaves the roster as the local user followed by `others` in the given order, whatever it
    // held before.
    void restartRosterWith(const QStringList &others);
    // The update requests the library has published, as the device saw them,
    // and the topics they came on.
    QList<MqttProtocol> updateRequests(QStringList *topics = nullptr) const;

    TestBroker m_broker;
    MqttPeer m_device;
    // The shared instance from UserSession::getInstance(), fetched in initTestCase() and not
    // deleted here.
    UserSession *m_session = nullptr;
};

// The room is joined before any device event is sent, because an event counts only when its room
// id matches the current room. The broker has to be up before either side connects to it.
void TestUserDevice::initTestCase()
{
    SKIP_WITHOUT_TEST_BROKER();
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));

    SdkSession::initSdk(QStringLiteral("test"), 0);
    // The library publishes with the same quality of service that publish() uses for the device.
    SdkSession::getInstance()->setMqttQos(TestBroker::publishQos());
    rtc::loopback::setMode(rtc::loopback::Mode::Test);
    m_session = UserSession::getInstance();
    LoginSession::getInstance()->joinRoom(QStringLiteral("hall"), record(SelfId).toJson(), QString());
    QCOMPARE(LoginSession::getInstance()->roomId(), Room);

    MqttSession *mqtt = MqttSession::getInstance();
    // Created before connectMqtt() is called, so that no state change is missed. The wait below
    // looks at the last state because several may be reported on the way.
    QSignalSpy states(mqtt, &MqttSession::stateChanged);
    mqtt->connectMqtt(m_broker.host(), m_broker.port(), QStringLiteral("tst-user-device"), QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).toInt() == 2, 10000);
    // In an application the device room subscribes these; here the test does.
    mqtt->subscribeTopic(statusTopic(SelfId));
    // The "another user's topic" row needs its message to reach the library. Without this
    // subscription the broker would hold it back, and the row would pass without the roster having
    // dropped anything.
    mqtt->subscribeTopic(statusTopic(QStringLiteral("someone-else")));

    QVERIFY(m_device.connectToBroker(m_broker.host(), m_broker.port()));
    // The wildcard takes in the status topics of all users, so the device would also see a request
    // that was published on another user's topic.
    QVERIFY(m_device.subscribe(QStringLiteral("/lumo/remote/status/user/#")));

    // The subscriptions are in place once a device event comes through.
    m_session->setUser(record(SelfId));
    QSignalSpy numbers(m_session, &UserSession::userNumChanged);
    // The broker does not keep an event for a subscription that is not yet in force, so the event
    // is repeated until one comes through: at most 50 rounds of up to 200 ms, about 10 s. Its
    // count of 1 differs from Barrier, so a late copy cannot satisfy a later settle().
    for (int attempt = 0; attempt < 50 && numbers.isEmpty(); ++attempt) {
        publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::Number, {{"roomid", Room}, {"count", 1}}));
        numbers.wait(200);
    }
    QVERIFY(!numbers.isEmpty());
}

// Qt Test runs this before each test function and each data row. It restores the own user, which
// some tests replace, and switches device mode on. It does not set up the roster;
// restartRosterWith() does.
void TestUserDevice::init()
{
    m_session->setUser(record(SelfId));
    SdkSession::getInstance()->setUseArm(true);
}

// Qt Test also calls this after initTestCase() has skipped or failed, when there may be no
// connection to close.
void TestUserDevice::cleanupTestCase()
{
    SdkSession::getInstance()->setUseArm(false);
    if (MqttSession::getInstance()->isConnected())
        MqttSession::getInstance()->disconnectMqtt();
}

// A failed QVERIFY marks the running test as failed but returns only from this helper, not from
// the test that called it.
void TestUserDevice::publish(const QByteArray &payload, const QString &topic)
{
    QVERIFY(m_device.publish(topic, payload, TestBroker::publishQos()));
}

// Works by order: the event is sent last over the same connection, so when its count shows up, the
// messages before it have been handled. This is also how a test can show that something did not
// happen. The current room must still be Room, or the event itself would be dropped.
void TestUserDevice::settle()
{
    QSignalSpy spy(m_session, &UserSession::userNumChanged);
    publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::Number, {{"roomid", Room}, {"count", int(Barrier)}}));
    // The last count is compared, not the first, because a test may have number events of its own
    // ahead of the barrier, such as the 31 in countsAndConnectionEvents().
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toUInt() == Barrier, 10000);
}

// The join of the own id empties the roster down to that user, and each further join appends. With
// {"a", "b"} the result is dev-teacher, a, b. The own user must be SelfId at this point. Create
// signal spies and log captures after this call, or they will count these joins and the barrier
// too.
void TestUserDevice::restartRosterWith(const QStringList &others)
{
    publish(userEvent(LumoMqtt::Action::Join, record(SelfId)));
    for (const QString &id : others)
        publish(userEvent(LumoMqtt::Action::Join, record(id)));
    settle();
    QStringList expected{SelfId};
    expected << others;
    QCOMPARE(ids(m_session->getUserList()), expected);
}

// The wildcard subscription covers the topic the device publishes on, so source and action are
// both needed to pick out the library's requests: the AskUpdate that one data row sends has source
// Arm and is left out. Entries are appended to `topics` in step with the result, so equal indexes
// belong to the same message.
QList<MqttProtocol> TestUserDevice::updateRequests(QStringList *topics) const
{
    QList<MqttProtocol> requests;
    for (const MqttPeer::Message &message : m_device.messages()) {
        const MqttProtocol parsed = MqttProtocol::fromJson(QString::fromUtf8(message.payload));
        if (parsed.source() == LumoMqtt::Source::Pc && parsed.action() == LumoMqtt::Action::AskUpdate) {
            requests << parsed;
            if (topics)
                *topics << message.topic;
        }
    }
    return requests;
}

// Covers the three outcomes of a join: a known id is overwritten where it stands, a new id is
// appended, and the own id resets the roster.
void TestUserDevice::joinKeepsOrderAndOwnJoinStartsAfresh()
{
    restartRosterWith({"a", "b"});
    QSignalSpy ins(m_session, &UserSession::userIn);
    LogCapture log;

    publish(userEvent(LumoMqtt::Action::Join, record("a", "Alice again")));
    publish(userEvent(LumoMqtt::Action::Join, record("c")));
    settle();
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a", "b", "c"}));
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("Alice again"));
    // The repeated join of "a" is signalled as well, although it only overwrites an entry.
    QCOMPARE(ins.count(), 2);
    QVERIFY(ins.first().at(0).value<Sdk::User>().loginId().isEmpty());
    // A lower bound, since the barrier's number event is logged under the same marker as the two
    // joins.
    QVERIFY(log.count(QStringLiteral("Mqtt===user")) >= 2);

    // Takes the roster from four entries to one, and still emits userIn, the third in this test.
    publish(userEvent(LumoMqtt::Action::Join, record(SelfId, "Me")));
    settle();
    QCOMPARE(ids(m_session->getUserList()), QStringList{SelfId});
    QCOMPARE(ins.count(), 3);
    QCOMPARE(ins.last().at(0).value<Sdk::User>().userName(), QStringLiteral("Me"));
}

// In the rows with the absent user "z" the roster stays as it was, but the signal is still
// expected.
void TestUserDevice::quitAndAbnormalRemoveAnyLogin_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QStringList>("rosterAfter");

    const QString quit = LumoMqtt::Action::Quit;
    const QString abnormal = LumoMqtt::Action::Abnormal;
    QTest::newRow("quit of a member") << quit << "a" << QStringList{SelfId, "b"};
    QTest::newRow("quit of an absent user") << quit << "z" << QStringList{SelfId, "a", "b"};
    // Device records carry no login id, so a quit of the own user id removes the entry like that
    // of any other member.
    QTest::newRow("quit of the local user") << quit << SelfId << QStringList{"a", "b"};
    QTest::newRow("abnormal of a member") << abnormal << "b" << QStringList{SelfId, "a"};
    QTest::newRow("abnormal of an absent user") << abnormal << "z" << QStringList{SelfId, "a", "b"};
}

void TestUserDevice::quitAndAbnormalRemoveAnyLogin()
{
    QFETCH(QString, action);
    QFETCH(QString, userId);
    QFETCH(QStringList, rosterAfter);
    restartRosterWith({"a", "b"});
    QSignalSpy outs(m_session, &UserSession::userOut);
    QSignalSpy abnormals(m_session, &UserSession::userAbnormal);

    publish(userEvent(action, record(userId)));
    settle();

    // Choosing the pair by action lets one body check both that the matching signal fires once and
    // that the other stays silent.
    QSignalSpy &expected = action == LumoMqtt::Action::Quit ? outs : abnormals;
    QSignalSpy &other = action == LumoMqtt::Action::Quit ? abnormals : outs;
    QCOMPARE(expected.count(), 1);
    QCOMPARE(other.count(), 0);
    QCOMPARE(expected.first().at(0).value<Sdk::User>().userId(), userId);
    QCOMPARE(ids(m_session->getUserList()), rosterAfter);
}

void TestUserDevice::ackUpdateOverwritesButNeverAdds()
{
    restartRosterWith({"a", "b"});
    QSignalSpy updates(m_session, &UserSession::userUpdate);

    publish(userEvent(LumoMqtt::Action::AckUpdate, record("a", "Alice updated")));
    publish(userEvent(LumoMqtt::Action::AckUpdate, record("z")));
    settle();

    // Both updates are signalled, also the one for "z", who is not in the roster and is not added
    // by it.
    QCOMPARE(updates.count(), 2);
    QCOMPARE(updates.at(1).at(0).value<Sdk::User>().userId(), QStringLiteral("z"));
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a", "b"}));
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("Alice updated"));
}

void TestUserDevice::listMergesStringRecords()
{
    restartRosterWith({"c", "a"});
    QSignalSpy lists(m_session, &UserSession::userList);

    // One user who is already present, one new user, and one entry of the wrong form.
    const QJsonArray users{record("a", "Alice listed").toJson(), record("b").toJson(),
                           QJsonObject{{"userId", "embedded"}}};
    publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::List, {{"roomid", Room}, {"user", users}}));
    settle();

    QCOMPARE(lists.count(), 1);
    const QList<Sdk::User> signalled = lists.first().at(0).value<QList<Sdk::User>>();
    // A record sent as an object instead of JSON text is unreadable.
    QCOMPARE(ids(signalled), QStringList({"a", "b", QString()}));
    // The list is merged into dev-teacher, c, a: "a" is overwritten in place, then "b" and the
    // unreadable record, whose id is empty, are appended in the order of the list. "c" stays
    // although the list does not name it.
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "c", "a", "b", QString()}));
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("Alice listed"));
}

void TestUserDevice::countsAndConnectionEvents()
{
    restartRosterWith({"a"});
    QSignalSpy numbers(m_session, &UserSession::userNumChanged);
    QSignalSpy disconnects(m_session, &UserSession::signalDisconnect);
    QSignalSpy failures(m_session, &UserSession::reconectFailed);

    // The second number event has no count and is relayed as 0. In the same way the reconnect
    // failure, sent without code and error, arrives as 0 and an empty text.
    publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::Number, {{"roomid", Room}, {"count", 31}}));
    publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::Number, {{"roomid", Room}}));
    publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::Disconnect,
                     {{"roomid", Room}, {"code", 5}, {"error", "device offline"}}));
    publish(envelope(LumoMqtt::Type::User, LumoMqtt::Action::ReconnectFailed, {{"roomid", Room}}));
    settle();

    // The 31, the 0 for the missing count, and the barrier.
    QCOMPARE(numbers.count(), 3);
    QCOMPARE(numbers.at(0).at(0).toUInt(), 31u);
    QCOMPARE(numbers.at(1).at(0).toUInt(), 0u);
    QCOMPARE(disconnects.count(), 1);
    QCOMPARE(disconnects.first(), QVariantList({5, QStringLiteral("device offline")}));
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first(), QVariantList({0, QString()}));
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a"}));
}

void TestUserDevice::messagesNotForThisRosterAreDropped_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    // Every message on the own topic is logged before its room is compared.
    QTest::addColumn<bool>("logged");

    const Sdk::User stranger = record("x");
    QTest::newRow("another room") << statusTopic(SelfId)
                                  << userEvent(LumoMqtt::Action::Join, stranger, QStringLiteral("other_video"))
                                  << true;
    QTest::newRow("another user's topic") << statusTopic(QStringLiteral("someone-else"))
                                          << userEvent(LumoMqtt::Action::Join, stranger) << false;
    // A join action under the Chat type, which shows that the action alone is not enough to change
    // the roster.
    QTest::newRow("another type") << statusTopic(SelfId)
                                  << envelope(LumoMqtt::Type::Chat, LumoMqtt::Action::Join,
                                              {{"roomid", Room}, {"user", stranger.toJson()}})
                                  << true;
    // The library is subscribed to the topic it publishes its requests on, so it hears them back.
    // Acting on the echo would rename "a" to "Echo" before the device had agreed.
    QTest::newRow("own update request echoed") << statusTopic(SelfId)
                                               << userEvent(LumoMqtt::Action::AskUpdate, record("a", "Echo"))
                                               << true;
    QTest::newRow("unknown action") << statusTopic(SelfId) << userEvent(LumoMqtt::Action::Ack, stranger) << true;
    QTest::newRow("not json") << statusTopic(SelfId) << QByteArray("{\"type\":") << true;
}

void TestUserDevice::messagesNotForThisRosterAreDropped()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, logged);
    restartRosterWith({"a"});
    // Started after the roster is set up, so that the exact line count below does not include
    // those joins.
    LogCapture log;
    QSignalSpy ins(m_session, &UserSession::userIn);
    QSignalSpy updates(m_session, &UserSession::userUpdate);
    QSignalSpy numbers(m_session, &UserSession::userNumChanged);

    publish(payload, topic);
    settle();

    QCOMPARE(ins.count() + updates.count(), 0);
    QCOMPARE(numbers.count(), 1); // the barrier only
    QCOMPARE(ids(m_session->getUserList()), QStringList({SelfId, "a"}));
    // Catches an event that overwrites "a" without changing the ids, as the echoed request would.
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("a"));
    QCOMPARE(log.count(QStringLiteral("Mqtt===user")), logged ? 2 : 1); // and the barrier's
}

void TestUserDevice::updateUserinfoAsksTheDevice()
{
    restartRosterWith({"a"});
    // Role, name and head image are set because the request's sender is built from the own user;
    // each is checked on the device's side below.
    Sdk::User self = record(SelfId, "Teacher");
    self.setRole(1);
    self.setHeadImg(QStringLiteral("https://img/t.png"));
    m_session->setUser(self);
    Sdk::User changed = record("a", "Alice with hand up");
    changed.setHand(true);
    // Set to show that the login id is not sent: the record read from the request equals `changed`
    // as JSON, yet its login id is empty.
    changed.setLoginId(QStringLiteral("login-a"));
    // Drops what earlier tests left in the device's inbox, so that a size of 1 below means this
    // request.
    m_device.clearMessages();
    rtc::loopback::clearCalls();
    QSignalSpy updates(m_session, &UserSession::userUpdate);

    QCOMPARE(m_session->updateUserinfo(Room, changed), 0);
    // A return value of 0 does not prove that anything was sent, since a refused request returns 0
    // too. Only the message in the device's inbox does.
    QTRY_COMPARE_WITH_TIMEOUT(updateRequests().size(), 1, 10000);
    settle(); // the echo of the request has come back and been ignored

    QStringList topics;
    const MqttProtocol request = updateRequests(&topics).first();
    QCOMPARE(topics, QStringList{statusTopic(SelfId)});
    QCOMPARE(request.type(), QString(LumoMqtt::Type::User));
    QCOMPARE(request.action(), QString(LumoMqtt::Action::AskUpdate));
    QCOMPARE(request.source(), QString(LumoMqtt::Source::Pc));
    const LumoMqtt::Sender sender = LumoMqtt::Sender::fromJson(request.sender());
    QCOMPARE(sender.uuid(), SelfId);
    QCOMPARE(sender.role(), 1);
    QCOMPARE(sender.name(), QStringLiteral("Teacher"));
    QCOMPARE(sender.viaUrl(), QStringLiteral("https://img/t.png"));
    QCOMPARE(request.value(QStringLiteral("roomid")).toString(), Room);
    // The user has to travel as JSON text inside the data, the same form that userEvent() uses in
    // the other direction.
    const QVariant userText = request.value(QStringLiteral("user"));
    QCOMPARE(userText.userType(), int(QMetaType::QString));
    const Sdk::User sent = Sdk::User::fromJson(userText.toString());
    QCOMPARE(sent.toJson(), changed.toJson());
    QVERIFY(sent.loginId().isEmpty());

    // The request alone changes nothing locally: there is no signal and "a" keeps its name. In
    // device mode the engine's own update call is not made either.
    QCOMPARE(updates.count(), 0);
    QCOMPARE(m_session->getUserById("a").userName(), QStringLiteral("a"));
    QCOMPARE(rtc::loopback::callCount("updateGroupUserInfo"), std::size_t(0));
}

void TestUserDevice::updateUserinfoPublishesNothingForAnUnusableOwnId()
{
    m_device.clearMessages();
    LogCapture log;

    // An empty id, and ids with the MQTT wildcards + and #, which are not allowed in a topic that
    // is published to. Each attempt logs one refusal and still returns 0.
    for (const QString &unusable : {QString(), QStringLiteral("a+b"), QStringLiteral("#")}) {
        m_session->setUser(record(unusable));
        QCOMPARE(m_session->updateUserinfo(Room, record("a")), 0);
    }
    QCOMPARE(log.count(QStringLiteral("refused")), 3);
    m_session->setUser(record(SelfId));
    QCOMPARE(m_session->updateUserinfo(Room, record("after")), 0);

    // Requests leave in order, so any earlier one would have arrived first.
    QTRY_COMPARE_WITH_TIMEOUT(updateRequests().size(), 1, 10000);
    // The one request that arrived names the valid id as its sender, so it is the last one and
    // none of the three before it.
    QCOMPARE(LumoMqtt::Sender::fromJson(updateRequests().first().sender()).uuid(), SelfId);
}

QTEST_GUILESS_MAIN(TestUserDevice)
#include "tst_user_device.moc"
