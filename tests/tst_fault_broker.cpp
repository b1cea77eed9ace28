// The broker dies in the middle of a device-mode lesson and comes back. The
// library must report the loss exactly as it promises (findMqttArmRS(-1),
// armLeaveRoomResult(room, false, "-1"), one connectBreak), repeat nothing,
// not reconnect by itself, and a new findMqttArm must bring the lesson back
// with every message delivered once. Two rounds, so that a second
// connection does not double the first one's handlers.

#include "devicescript.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <msgsession.h>
#include <rpcdispatcher.h>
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
using LumoMqtt::Topics::UserTopic;

namespace {

const QString SelfId = QStringLiteral("restart-teacher");
const QString Room = QStringLiteral("restart");
const QString CurrentRoom = QStringLiteral("restart_video");
constexpr int RpcType = 7;

Sdk::User person(const QString &id, int role = 0)
{
    return Sdk::User(id, role, QStringLiteral("Name of ") + id, true, true, false, false, false, false, false);
}

QString userTopic(UserTopic kind)
{
    return LumoMqtt::Topics::userTopic(kind, SelfId);
}

QByteArray deviceEnvelope(const QString &type, const QString &action, const QJsonObject &data)
{
    MqttProtocol message(type, action, LumoMqtt::Sender(QStringLiteral("arm-1"), 0, QString(), QString()).toJson(),
                         QJsonDocument(data).toJson(QJsonDocument::Compact));
    message.setSource(LumoMqtt::Source::Arm);
    return message.toString();
}

bool noRepeats(const QSignalSpy &states)
{
    for (int i = 1; i < states.count(); ++i) {
        if (states.at(i) == states.at(i - 1))
            return false;
    }
    return true;
}

} // namespace

class RpcCounter : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc) { received << rpc.data(); }
    QStringList received;
};

class TestFaultBroker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void brokerRestartDuringLesson_data();
    void brokerRestartDuringLesson();

private:
    void startLesson();
    // The device's traffic of a running lesson, each kind delivered once.
    void lessonTraffic(const QString &tag);

    MosquittoBroker m_broker;
    DeviceScript m_device;
    RpcCounter m_rpcs;
};

void TestFaultBroker::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));

    SdkSession::initSdk(QString(), 0);
    lb::setMode(lb::Mode::Test);
    SdkSession::getInstance()->setMqttPort(m_broker.port());
    SdkSession::getInstance()->setUseArm(true);
    RpcDispatcher::init();
    RpcDispatcher::subscribe(RpcType, &m_rpcs, "onRpc");

    QSignalSpy loggedIn(LoginSession::getInstance(), &LoginSession::loginResult);
    rtc::LoginUserInfo record;
    record.userId = SelfId.toStdString();
    record.loginId = "L-restart";
    QVERIFY(lb::postAndWait([record](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, "", record); }));
    QTRY_COMPARE(loggedIn.count(), 1);
    UserSession::getInstance()->setUser(person(SelfId, 1));
}

void TestFaultBroker::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_device.peer().disconnectFromBroker();
}

void TestFaultBroker::startLesson()
{
    LoginSession *login = LoginSession::getInstance();
    QSignalSpy found(login, &LoginSession::findMqttArmRS);
    QSignalSpy joined(login, &LoginSession::joinRoomResult);
    m_device.setDetectAnswer(3, QStringLiteral("arm-1"), QStringLiteral("device-room"));

    login->findMqttArm(m_broker.host());
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 10000);
    QCOMPARE(found.at(0), (QVariantList{3, QStringLiteral("arm-1"), QStringLiteral("device-room")}));
    QCOMPARE(login->joinMqttRoom(Room, person(SelfId, 1).toJson(), QVariantMap{{"teachername", "T"}}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(joined.count(), 1, 10000);
    QCOMPARE(joined.at(0), (QVariantList{CurrentRoom, true, QString()}));
    QCOMPARE(found.count(), 1);
}

void TestFaultBroker::lessonTraffic(const QString &tag)
{
    UserSession *users = UserSession::getInstance();
    QSignalSpy listed(users, &UserSession::userList);
    QSignalSpy in(users, &UserSession::userIn);
    QSignalSpy chats(MsgSession::getInstance(), &MsgSession::roomChatMsg);
    QSignalSpy counts(users, &UserSession::userNumChanged);
    m_rpcs.received.clear();

    MqttPeer &device = m_device.peer();
    const QString student = QStringLiteral("student-") + tag;
    QVERIFY(device.publish(userTopic(UserTopic::Status),
                           deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::List,
                                          {{"roomid", CurrentRoom}, {"user", QJsonArray{person(student).toJson()}}})));
    QVERIFY(device.publish(userTopic(UserTopic::Status),
                           deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Join,
                                          {{"roomid", CurrentRoom}, {"user", person(student + "-late").toJson()}})));
    const Sdk::Msg chat(student, QString(), 1, QStringLiteral("chat ") + tag);
    QVERIFY(device.publish(userTopic(UserTopic::Signal),
                           deviceEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                                          {{"roomid", CurrentRoom}, {"msg", QString::fromUtf8(chat.toJson())}})));
    const Sdk::Rpc rpc(RpcType, student, CurrentRoom, QStringLiteral("{\"round\":\"%1\"}").arg(tag));
    QVERIFY(device.publish(userTopic(UserTopic::Signal),
                           deviceEnvelope(LumoMqtt::Type::Rpc, LumoMqtt::Action::ReceiveGroup,
                                          {{"roomid", CurrentRoom}, {"rpc", QString::fromUtf8(rpc.toJson())}})));
    // The last message of the lesson's traffic: once it is here, every
    // duplicate of the earlier ones would be too.
    QVERIFY(device.publish(userTopic(UserTopic::Status),
                           deviceEnvelope(LumoMqtt::Type::User, LumoMqtt::Action::Number,
                                          {{"roomid", CurrentRoom}, {"count", 2}})));
    QTRY_COMPARE_WITH_TIMEOUT(counts.count(), 1, 10000);

    QCOMPARE(listed.count(), 1);
    QCOMPARE(in.count(), 1);
    QCOMPARE(chats.count(), 1);
    QCOMPARE(chats.at(0).at(1).value<Sdk::Msg>().content(), chat.content());
    QCOMPARE(m_rpcs.received, QStringList{rpc.data()});
    QVERIFY(users->contains(student));
    QVERIFY(users->contains(student + "-late"));
}

void TestFaultBroker::brokerRestartDuringLesson_data()
{
    QTest::addColumn<QString>("round");
    QTest::newRow("first restart") << QStringLiteral("1");
    QTest::newRow("second restart") << QStringLiteral("2");
}

void TestFaultBroker::brokerRestartDuringLesson()
{
    QFETCH(QString, round);
    startLesson();
    lessonTraffic(round + QStringLiteral("a"));

    LoginSession *login = LoginSession::getInstance();
    MqttSession *mqtt = MqttSession::getInstance();
    QSignalSpy found(login, &LoginSession::findMqttArmRS);
    QSignalSpy left(login, &LoginSession::armLeaveRoomResult);
    QSignalSpy joined(login, &LoginSession::joinRoomResult);
    QSignalSpy breaks(mqtt, &MqttSession::connectBreak);
    QSignalSpy states(mqtt, &MqttSession::stateChanged);
    QSignalSpy out(UserSession::getInstance(), &UserSession::userOut);

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 10000);
    QCOMPARE(found.at(0), (QVariantList{-1, QString(), QString()}));
    QCOMPARE(left.count(), 1);
    QCOMPARE(left.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("-1")}));
    QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, 10000);
    QVERIFY(!mqtt->isConnected());

    // The device notices too; both come back on the same port. The library
    // does not reconnect on its own: only the application's findMqttArm does.
    QTRY_VERIFY_WITH_TIMEOUT(!m_device.peer().isConnected(), 10000);
    QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));
    QVERIFY(!mqtt->isConnected());
    QCOMPARE(states.count(), 1);

    startLesson();
    lessonTraffic(round + QStringLiteral("b"));

    // Nothing of the loss came twice, however long the recovery took.
    QCOMPARE(found.count(), 2); // the loss, then the device's new answer
    QCOMPARE(found.at(1).at(0).toInt(), 3);
    QCOMPARE(left.count(), 1);
    QCOMPARE(breaks.count(), 1);
    QCOMPARE(joined.count(), 1);
    QCOMPARE(out.count(), 0);
    QVERIFY2(noRepeats(states), "a state change was reported twice");
    QCOMPARE(states.first().at(0).toInt(), 0);
    QCOMPARE(states.last().at(0).toInt(), 2);
    QCOMPARE(m_device.count(LumoMqtt::Topics::classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart), 2);
    m_device.clear();
}

QTEST_GUILESS_MAIN(TestFaultBroker)
#include "tst_fault_broker.moc"
