// The broker dies in the middle of a device-mode lesson and comes back. By
// default the library must report the loss exactly as it promises
// (findMqttArmRS(-1), armLeaveRoomResult(room, false, "-1"), one
// connectBreak), repeat nothing, not reconnect by itself, and a new
// findMqttArm must bring the lesson back with every message delivered once.
// Two rounds, so that a second connection does not double the first one's
// handlers.

#include "devicescript.h"
#include "lessontraffic.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <rpcdispatcher.h>
#include <sdksession.h>
#include <sdkuser.h>
#include <usersession.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString SelfId = QStringLiteral("restart-teacher");
const QString Room = QStringLiteral("restart");
const QString CurrentRoom = QStringLiteral("restart_video");

Sdk::User person(const QString &id, int role = 0)
{
    return LessonTraffic::person(id, role);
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
    LessonRpcs m_rpcs;
};

void TestFaultBroker::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));

    SdkSession::getInstance()->setMqttPort(m_broker.port());
    LessonTraffic::logInOnDevicePath(SelfId, m_rpcs);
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
    LessonTraffic(SelfId, CurrentRoom, m_device.peer(), m_rpcs).run(tag);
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
    QSignalSpy recovered(login, &LoginSession::armRoomRecovered);
    QSignalSpy unanswered(login, &LoginSession::findMqttArmTimeout);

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
    QVERIFY(!mqtt->isReconnecting());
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
    QCOMPARE(recovered.count(), 0);
    QCOMPARE(unanswered.count(), 0);
    QVERIFY2(noRepeats(states), "a state change was reported twice");
    QCOMPARE(states.first().at(0).toInt(), 0);
    QCOMPARE(states.last().at(0).toInt(), 2);
    QCOMPARE(m_device.count(LumoMqtt::Topics::classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart), 2);
    m_device.clear();
}

QTEST_GUILESS_MAIN(TestFaultBroker)
#include "tst_fault_broker.moc"
