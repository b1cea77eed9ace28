// A device lesson on a broker cluster whose node fails: with further
// brokers listed (SdkSession::setMqttBrokers), the first connection and
// every reconnection go on to the next node when the first is killed, and,
// with a connection timeout per address, when it is frozen (SIGSTOP) and
// lets the TCP connection in without ever answering. Two mosquitto brokers
// stand for the nodes; the device is reachable through both, as on a
// cluster.

#include "devicescript.h"
#include "lessontraffic.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <sdksession.h>

#include "../tools/common/mosquittolaunch.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString SelfId = QStringLiteral("failover-teacher");
const QString Room = QStringLiteral("cluster");
const QString CurrentRoom = QStringLiteral("cluster_video");
const QString DeviceRoom = QStringLiteral("device-room");
// How long one detection may wait for an answer, and how long one address may take to connect.
// Both are far below Patience: passing over a frozen node costs about 500 ms of the 15000.
const int DetectTimeoutMs = 1000;
const int ConnectTimeoutMs = 500;
const int Patience = 15000;

// Builds the host:port form that setMqttBrokers accepts. The host goes in as it is, without
// brackets, so it must be a name or an IPv4 address.
QString entry(const BrokerProcess &broker)
{
    return QStringLiteral("%1:%2").arg(broker.host()).arg(broker.port());
}

// The spies connect when the object is constructed and count from zero, so a test creates it
// before the call whose signals it checks.
struct RoomSignals
{
    QSignalSpy found{LoginSession::getInstance(), &LoginSession::findMqttArmRS};
    QSignalSpy left{LoginSession::getInstance(), &LoginSession::armLeaveRoomResult};
    QSignalSpy joined{LoginSession::getInstance(), &LoginSession::joinRoomResult};
    QSignalSpy recovered{LoginSession::getInstance(), &LoginSession::armRoomRecovered};
    QSignalSpy breaks{MqttSession::getInstance(), &MqttSession::connectBreak};
};

} // namespace

class TestFaultFailover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void brokerEntries_data();
    void brokerEntries();
    void firstConnectionFailsOver_data();
    void firstConnectionFailsOver();
    void lessonGoesOnThroughNextBroker_data();
    void lessonGoesOnThroughNextBroker();
    void givenAddressTriedFirstAgain();

private:
    void failures_data();
    void fail(bool frozen);
    // Each device sits on one broker, so its count of detection requests tells which node the
    // library reached.
    int detectionsAsked(DeviceScript &device) const;

    MosquittoBroker m_first;
    MosquittoBroker m_second;
    DeviceScript m_firstDevice;
    DeviceScript m_secondDevice;
    // Handed to the login once and to the traffic of each lesson run, so it lives as long as the
    // test object.
    LessonRpcs m_rpcs;
};

void TestFaultFailover::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_first.start(), qPrintable(m_first.errorString()));
    QVERIFY2(m_second.start(), qPrintable(m_second.errorString()));
    LessonTraffic::logInOnDevicePath(SelfId, m_rpcs);
}

// Restores the whole starting state, because brokerEntries() replaces the broker list and
// cleanup() empties it and sets the connection timeout to 0.
void TestFaultFailover::init()
{
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttPort(m_first.port());
    sdk->setMqttAutoReconnect(true);
    sdk->setMqttReconnectDelays(100, 800);
    sdk->setMqttDetectTimeout(DetectTimeoutMs);
    sdk->setMqttConnectTimeout(ConnectTimeoutMs);
    // Only the second node is listed; the first is the address that the tests give to findMqttArm.
    sdk->setMqttBrokers({entry(m_second)});
    for (DeviceScript *device : {&m_firstDevice, &m_secondDevice}) {
        device->setDetectAnswer(3, QStringLiteral("arm-1"), DeviceRoom);
        // Forgets the requests of earlier tests, so that the exact counts of detectionsAsked()
        // hold for each one.
        device->clear();
    }
    // A device loses its connection when its broker is stopped, and cleanup() brings back only the
    // broker.
    if (!m_firstDevice.peer().isConnected())
        QVERIFY(m_firstDevice.start(m_first.host(), m_first.port()));
    if (!m_secondDevice.peer().isConnected())
        QVERIFY(m_secondDevice.start(m_second.host(), m_second.port()));
}

void TestFaultFailover::cleanup()
{
    MqttSession::getInstance()->disconnectMqtt();
    SdkSession::getInstance()->setMqttBrokers({});
    SdkSession::getInstance()->setMqttConnectTimeout(0);
    // A frozen node has to go on and a killed one needs a new process. Both nodes are treated
    // alike, since tests differ in which one they stop and how.
    for (MosquittoBroker *broker : {&m_first, &m_second}) {
        broker->resume();
        if (!broker->isRunning())
            QVERIFY2(broker->restart(), qPrintable(broker->errorString()));
    }
}

void TestFaultFailover::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_firstDevice.peer().disconnectFromBroker();
    m_secondDevice.peer().disconnectFromBroker();
}

void TestFaultFailover::brokerEntries_data()
{
    QTest::addColumn<QStringList>("brokers");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << QStringList() << true;
    QTest::newRow("names and addresses") << QStringList{"node-b.school.example:1883", "10.0.0.7:8883"} << true;
    QTest::newRow("IPv6 in brackets") << QStringList{"[::1]:1884"} << true;
    QTest::newRow("no port") << QStringList{"node-b"} << false;
    QTest::newRow("port zero") << QStringList{"node-b:0"} << false;
    // One past the highest port, 65535.
    QTest::newRow("port too large") << QStringList{"node-b:65536"} << false;
    QTest::newRow("port not a number") << QStringList{"node-b:mqtt"} << false;
    QTest::newRow("no host") << QStringList{":1883"} << false;
    // Without brackets the port can't be told from the last group of the address.
    QTest::newRow("bare IPv6") << QStringList{"::1:1883"} << false;
    // One bad entry refuses the whole list, the good one included.
    QTest::newRow("one bad entry of two") << QStringList{"node-b:1883", "node-c"} << false;
}

void TestFaultFailover::brokerEntries()
{
    QFETCH(QStringList, brokers);
    QFETCH(bool, accepted);
    SdkSession *sdk = SdkSession::getInstance();
    // A known list goes in first, so that a refusal shows as "kept:1883" still in place and an
    // accepted empty list as a real change.
    const QStringList before{QStringLiteral("kept:1883")};
    sdk->setMqttBrokers(before);
    // Must precede the call. The test also fails if the announced warning never comes.
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SdkSession::setMqttBrokers: refused")));
    sdk->setMqttBrokers(brokers);
    QCOMPARE(sdk->mqttBrokers(), accepted ? brokers : before);
}

// Rows shared by both failover tests; each runs once with the node killed and once with it frozen.
void TestFaultFailover::failures_data()
{
    QTest::addColumn<bool>("frozen"); // SIGSTOP, else killed
    QTest::newRow("first node killed") << false;
    QTest::newRow("first node frozen") << true;
}

// A killed node closes its connections and refuses new ones, while a frozen one keeps its sockets
// open and stays silent, so only a timeout gets past it. cleanup() undoes both.
void TestFaultFailover::fail(bool frozen)
{
    if (frozen)
        m_first.pause();
    else
        m_first.stop();
}

int TestFaultFailover::detectionsAsked(DeviceScript &device) const
{
    return device.count(LumoMqtt::Topics::detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask);
}

void TestFaultFailover::firstConnectionFailsOver_data()
{
    failures_data();
}

// An entry where nothing listens comes first in the list: it is passed over
// too, and the node after it is reached.
void TestFaultFailover::firstConnectionFailsOver()
{
    QFETCH(bool, frozen);
    fail(frozen);
    const MosquittoLaunch::RefusingPort nothingListens;
    // Port 0 would make setMqttBrokers refuse the list and keep the one from init(), and the test
    // would pass without ever trying a refusing address.
    QVERIFY(nothingListens.port() != 0);
    SdkSession::getInstance()->setMqttBrokers(
        {QStringLiteral("127.0.0.1:%1").arg(nothingListens.port()), entry(m_second)});
    RoomSignals heard;

    LoginSession::getInstance()->findMqttArm(m_first.host());
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 1, Patience);
    QCOMPARE(heard.found.at(0), (QVariantList{3, QStringLiteral("arm-1"), DeviceRoom}));
    QCOMPARE(detectionsAsked(m_secondDevice), 1);
    // Addresses passed over before the first connection are not reported as lost connections.
    QCOMPARE(heard.breaks.count(), 0);
    // The configured address stays the given one, although the connection is to the second node.
    QCOMPARE(SdkSession::getInstance()->mqttIp(), m_first.host());
}

void TestFaultFailover::lessonGoesOnThroughNextBroker_data()
{
    failures_data();
}

void TestFaultFailover::lessonGoesOnThroughNextBroker()
{
    QFETCH(bool, frozen);
    LoginSession *login = LoginSession::getInstance();
    RoomSignals heard;
    login->findMqttArm(m_first.host());
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 1, Patience);
    // Proves that the lesson starts on the first node, so that its failure really hits the
    // connection in use.
    QCOMPARE(detectionsAsked(m_firstDevice), 1);
    login->joinMqttRoom(Room, LessonTraffic::person(SelfId, 1).toJson(), QVariantMap{{"teachername", "T"}});
    QTRY_COMPARE_WITH_TIMEOUT(heard.joined.count(), 1, Patience);
    QCOMPARE(heard.joined.at(0), (QVariantList{CurrentRoom, true, QString()}));

    fail(frozen);
    // With a frozen node no socket closes, so the loss shows only through missing answers and
    // takes longer than with a killed one.
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));
    // Recovery may ask more than once, so the count has only a lower bound here.
    QVERIFY(detectionsAsked(m_secondDevice) >= 1);
    QVERIFY(!MqttSession::getInstance()->isReconnecting());

    LessonTraffic traffic(SelfId, CurrentRoom, m_secondDevice.peer(), m_rpcs);
    // The row name becomes the tag, "first node killed" giving "first-node-killed".
    traffic.run(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    // A failed check inside run() returns only from run(), so the test has to stop itself.
    if (QTest::currentTestFailed())
        return;
    // Checked after the traffic, so that a late repeat would count too. The recovery came as
    // armRoomRecovered, hence joinRoomResult stays at the one from the first join.
    QCOMPARE(heard.breaks.count(), 1);
    QCOMPARE(heard.left.count(), 1);
    QCOMPARE(heard.joined.count(), 1);
}

// Connected to the second node after a failover, the console loses that one
// too: the reconnection starts again at the given address, back by then.
void TestFaultFailover::givenAddressTriedFirstAgain()
{
    m_first.stop();
    RoomSignals heard;
    LoginSession::getInstance()->findMqttArm(m_first.host());
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 1, Patience);
    QCOMPARE(detectionsAsked(m_secondDevice), 1);

    // The first node and its device must be back before the second stops, or no node would be left
    // to answer the detection.
    QVERIFY2(m_first.restart(), qPrintable(m_first.errorString()));
    QVERIFY(m_firstDevice.start(m_first.host(), m_first.port()));
    m_second.stop();
    // Three in all: the answer through the second node, the loss with -1, and the new answer
    // through the first. No room was joined, so the test follows the recovery through
    // findMqttArmRS.
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 3, Patience);
    QCOMPARE(heard.found.at(1), (QVariantList{-1, QString(), QString()}));
    QCOMPARE(heard.found.at(2), (QVariantList{3, QStringLiteral("arm-1"), DeviceRoom}));
    // init() cleared the count and the first connection went to the second node, so this one
    // request comes from the reconnection.
    QCOMPARE(detectionsAsked(m_firstDevice), 1);
}

QTEST_GUILESS_MAIN(TestFaultFailover)
#include "tst_fault_failover.moc"
