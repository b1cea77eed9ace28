// With automatic reconnection on, a device lesson survives the broker: the
// broker killed and restarted on its port, frozen with SIGSTOP, or back only
// after several attempts. The loss is reported once, as without the option;
// then the lesson goes on by itself (armRoomRecovered) and every message
// after the recovery arrives once. A device that does not answer, or stops
// answering while the broker stays, is not waited for in silence; a class
// the device no longer runs ends; an application that ends the connection
// ends the reconnection too; a persistent session gets what was sent while
// the console was away.

#include "devicescript.h"
#include "lessontraffic.h"
#include "mosquittobroker.h"
#include "mqttpeer.h"

#include <loginsession.h>
#include <mqttsession.h>
#include <mqtttopics.h>
#include <mqttvocabulary.h>
#include <msgsession.h>
#include <reconnectpolicy.h>
#include <rpcdispatcher.h>
#include <sdkmsg.h>
#include <sdksession.h>
#include <usersession.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using LumoMqtt::ReconnectPolicy;

namespace {

const QString SelfId = QStringLiteral("reconnect-teacher");
const QString Room = QStringLiteral("steady");
const QString CurrentRoom = QStringLiteral("steady_video");
const QString DeviceRoom = QStringLiteral("device-room");
// Long enough for the device to be back on a restarted broker before the
// console asks it; also the period of the question to the class's device.
const int DetectTimeoutMs = 1000;
const int Patience = 15000;

int countOf(const QSignalSpy &states, int state)
{
    int count = 0;
    for (const QList<QVariant> &arguments : states)
        count += arguments.at(0).toInt() == state ? 1 : 0;
    return count;
}

QByteArray roomChat(const QString &text)
{
    const Sdk::Msg chat(QStringLiteral("student-away"), QString(), 1, text);
    return LessonTraffic::deviceEnvelope(LumoMqtt::Type::Chat, LumoMqtt::Action::ReceiveGroup,
                                         {{"roomid", CurrentRoom}, {"msg", QString::fromUtf8(chat.toJson())}});
}

QString signalTopic()
{
    return LumoMqtt::Topics::userTopic(LumoMqtt::Topics::UserTopic::Signal, SelfId);
}

// What the application hears of the device room from its creation on.
struct RoomSignals
{
    QSignalSpy found{LoginSession::getInstance(), &LoginSession::findMqttArmRS};
    QSignalSpy left{LoginSession::getInstance(), &LoginSession::armLeaveRoomResult};
    QSignalSpy joined{LoginSession::getInstance(), &LoginSession::joinRoomResult};
    QSignalSpy recovered{LoginSession::getInstance(), &LoginSession::armRoomRecovered};
    QSignalSpy unanswered{LoginSession::getInstance(), &LoginSession::findMqttArmTimeout};
    QSignalSpy breaks{MqttSession::getInstance(), &MqttSession::connectBreak};
    QSignalSpy chats{MsgSession::getInstance(), &MsgSession::roomChatMsg};
};

} // namespace

class TestFaultReconnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void backoffDelays_data();
    void backoffDelays();
    void brokerOutageRecoversLesson_data();
    void brokerOutageRecoversLesson();
    void brokerBackAfterSeveralAttempts();
    void firstConnectionRetried();
    void deviceNeverAnswers_data();
    void deviceNeverAnswers();
    void deviceGoneWhileBrokerStays();
    void classGoneAfterOutage();
    void deviceLaterThanOneRound_data();
    void deviceLaterThanOneRound();
    void otherAnswersKeepLossDetection_data();
    void otherAnswersKeepLossDetection();
    void otherAnswersKeepRecovery_data();
    void otherAnswersKeepRecovery();
    void requestedStopEndsReconnection_data();
    void requestedStopEndsReconnection();
    void persistentSessionKeepsMessages_data();
    void persistentSessionKeepsMessages();
    void outboxKeepsSendsThroughOutage_data();
    void outboxKeepsSendsThroughOutage();
    void interruptionReportedApart();
    void lostDeviceReportedApart();

private:
    void startLesson(MosquittoBroker &broker, DeviceScript &device);
    void otherAnswers_data();
    void bringBack(MosquittoBroker &broker, DeviceScript &device);

    MosquittoBroker m_broker;
    DeviceScript m_device;
    LessonRpcs m_rpcs;
    int m_defaultRecoveryRounds = 0;
};

void TestFaultReconnect::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));

    LessonTraffic::logInOnDevicePath(SelfId, m_rpcs);
    m_defaultRecoveryRounds = SdkSession::getInstance()->mqttRecoveryRounds();
}

void TestFaultReconnect::init()
{
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttPort(m_broker.port());
    sdk->setMqttAutoReconnect(true);
    sdk->setMqttReconnectDelays(100, 800);
    sdk->setMqttDetectTimeout(DetectTimeoutMs);
    sdk->setMqttPersistentSession(false);
    sdk->setMqttRecoveryRounds(m_defaultRecoveryRounds);
    sdk->setMqttOutbox(0);
    sdk->setMqttReportInterruptions(false);
    m_device.setAnswersDetection(true);
    m_device.setDetectAnswer(3, QStringLiteral("arm-1"), DeviceRoom);
    m_device.clear();
}

void TestFaultReconnect::cleanup()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_broker.resume();
    if (!m_broker.isRunning())
        QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
    if (!m_device.peer().isConnected())
        QVERIFY(m_device.start(m_broker.host(), m_broker.port()));
}

void TestFaultReconnect::cleanupTestCase()
{
    MqttSession::getInstance()->disconnectMqtt();
    m_device.peer().disconnectFromBroker();
}

void TestFaultReconnect::startLesson(MosquittoBroker &broker, DeviceScript &device)
{
    LoginSession *login = LoginSession::getInstance();
    RoomSignals heard;
    login->findMqttArm(broker.host());
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 1, Patience);
    QCOMPARE(heard.found.at(0).at(0).toInt(), 3);
    login->joinMqttRoom(Room, LessonTraffic::person(SelfId, 1).toJson(), QVariantMap{{"teachername", "T"}});
    QTRY_COMPARE_WITH_TIMEOUT(heard.joined.count(), 1, Patience);
    QCOMPARE(heard.joined.at(0), (QVariantList{CurrentRoom, true, QString()}));
    device.clear();
}

// The broker on its old port and the device on it, the device first, as
// the console asks for it once it is back.
void TestFaultReconnect::bringBack(MosquittoBroker &broker, DeviceScript &device)
{
    QTRY_VERIFY_WITH_TIMEOUT(!device.peer().isConnected(), Patience);
    QVERIFY2(broker.restart(), qPrintable(broker.errorString()));
    QVERIFY(device.start(broker.host(), broker.port()));
}

void TestFaultReconnect::backoffDelays_data()
{
    QTest::addColumn<int>("initialMs");
    QTest::addColumn<int>("maximumMs");
    QTest::addColumn<QList<int>>("bases"); // each wait lies in [base / 2, base]

    QTest::newRow("defaults") << 0 << 0 << QList<int>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    QTest::newRow("short, for tests") << 100 << 800 << QList<int>{100, 200, 400, 800, 800};
    QTest::newRow("maximum not a power of two") << 300 << 1000 << QList<int>{300, 600, 1000, 1000};
    QTest::newRow("maximum below initial") << 700 << 200 << QList<int>{700, 700, 700};
}

void TestFaultReconnect::backoffDelays()
{
    QFETCH(int, initialMs);
    QFETCH(int, maximumMs);
    QFETCH(QList<int>, bases);

    ReconnectPolicy policy;
    policy.setDelays(initialMs, maximumMs);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < bases.size(); ++i) {
            const int delay = policy.nextDelayMs();
            QVERIFY2(delay >= bases.at(i) / 2 && delay <= bases.at(i),
                     qPrintable(QStringLiteral("wait %1: %2 ms, base %3").arg(i).arg(delay).arg(bases.at(i))));
            QCOMPARE(policy.attempts(), i + 1);
        }
        policy.reset(); // an accepted connection starts the backoff afresh
        QCOMPARE(policy.attempts(), 0);
    }
}

void TestFaultReconnect::brokerOutageRecoversLesson_data()
{
    QTest::addColumn<bool>("frozen");     // SIGSTOP, else killed and restarted
    QTest::addColumn<bool>("deviceLate"); // the device is back after the console
    QTest::newRow("broker restarted on its port") << false << false;
    QTest::newRow("broker restarted, device back later") << false << true;
    QTest::newRow("broker frozen, then continued") << true << false;
}

void TestFaultReconnect::brokerOutageRecoversLesson()
{
    QFETCH(bool, frozen);
    QFETCH(bool, deviceLate);
    startLesson(m_broker, m_device);
    LessonTraffic traffic(SelfId, CurrentRoom, m_device.peer(), m_rpcs);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    traffic.run(QStringLiteral("before-") + tag);
    if (QTest::currentTestFailed())
        return;

    LoginSession *login = LoginSession::getInstance();
    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;

    if (frozen)
        m_broker.pause();
    else
        m_broker.stop();
    // A frozen broker keeps the connection open; the unanswered question to
    // the device, which the broker did not even bring back, shows it.
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QCOMPARE(heard.left.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("-1")}));
    QCOMPARE(heard.found.count(), 1);
    QCOMPARE(heard.found.at(0), (QVariantList{-1, QString(), QString()}));
    QVERIFY(mqtt->isReconnecting());

    if (frozen) {
        QTest::qWait(DetectTimeoutMs); // an attempt or two meet the frozen broker
        m_broker.resume();
    } else if (deviceLate) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_device.peer().isConnected(), Patience);
        QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!mqtt->isReconnecting(), Patience);
        QCOMPARE(heard.recovered.count(), 0);
        QVERIFY(m_device.start(m_broker.host(), m_broker.port()));
    } else {
        bringBack(m_broker, m_device);
    }
    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));
    QCOMPARE(login->roomId(), CurrentRoom);
    QVERIFY(!mqtt->isReconnecting());

    traffic.run(QStringLiteral("after-") + tag);
    if (QTest::currentTestFailed())
        return;
    // The loss once, the device's new answer once; the questions to the
    // device after the recovery are answered without a word to the
    // application, and the class was not asked for again.
    QCOMPARE(heard.found.count(), 2);
    QCOMPARE(heard.found.at(1), (QVariantList{3, QStringLiteral("arm-1"), DeviceRoom}));
    QCOMPARE(heard.left.count(), 1);
    QCOMPARE(heard.breaks.count(), 1);
    QCOMPARE(heard.recovered.count(), 1);
    QCOMPARE(heard.joined.count(), 0);
    QCOMPARE(heard.unanswered.count(), 0);
    QCOMPARE(m_device.count(LumoMqtt::Topics::classTopic(), LumoMqtt::Type::Class, LumoMqtt::Action::AskStart), 0);
}

void TestFaultReconnect::brokerBackAfterSeveralAttempts()
{
    startLesson(m_broker, m_device);
    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;
    QSignalSpy states(mqtt, &MqttSession::stateChanged);

    m_broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(countOf(states, 1) >= 4, Patience);
    // Each failed attempt is a state change, nothing more: the loss, then
    // connecting and disconnected in turn.
    QCOMPARE(states.first().at(0).toInt(), 0);
    for (int i = 1; i < states.count(); ++i)
        QCOMPARE(states.at(i).at(0).toInt(), i % 2);
    QCOMPARE(heard.found.count(), 1);
    QCOMPARE(heard.left.count(), 1);
    QCOMPARE(heard.breaks.count(), 1);
    QCOMPARE(heard.recovered.count(), 0);

    bringBack(m_broker, m_device);
    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));
    LessonTraffic(SelfId, CurrentRoom, m_device.peer(), m_rpcs).run(QStringLiteral("several"));
    QCOMPARE(heard.found.count(), 2);
    QCOMPARE(heard.left.count(), 1);
    QCOMPARE(heard.breaks.count(), 1);
}

// No class, and a broker that is not there yet: the failed first connection
// is the one loss reported; the device found later is reported as found.
void TestFaultReconnect::firstConnectionRetried()
{
    MqttSession *mqtt = MqttSession::getInstance();
    m_broker.stop();
    RoomSignals heard;
    QSignalSpy states(mqtt, &MqttSession::stateChanged);
    QList<bool> reconnectingWhenLost;
    QObject listening; // the connection ends with the test
    connect(mqtt, &MqttSession::stateChanged, &listening, [&reconnectingWhenLost, mqtt](int state) {
        if (state == 0)
            reconnectingWhenLost << mqtt->isReconnecting();
    });

    LoginSession::getInstance()->findMqttArm(m_broker.host());
    QTRY_VERIFY_WITH_TIMEOUT(countOf(states, 1) >= 3, Patience);
    QCOMPARE(heard.found.count(), 1);
    QCOMPARE(heard.found.at(0), (QVariantList{-1, QString(), QString()}));
    QCOMPARE(heard.breaks.count(), 1);
    QVERIFY(!reconnectingWhenLost.contains(false));

    bringBack(m_broker, m_device);
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 2, Patience);
    QCOMPARE(heard.found.at(1).at(0).toInt(), 3);
    QCOMPARE(heard.breaks.count(), 1);
    QCOMPARE(heard.left.count(), 1); // device mode reports the loss of the room even before a join
    QCOMPARE(heard.recovered.count(), 0);
    QCOMPARE(heard.unanswered.count(), 0);
}

void TestFaultReconnect::deviceNeverAnswers_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("default") << false;
    QTest::newRow("automatic reconnection") << true;
}

void TestFaultReconnect::deviceNeverAnswers()
{
    QFETCH(bool, reconnect);
    const int timeoutMs = 300;
    SdkSession::getInstance()->setMqttAutoReconnect(reconnect);
    SdkSession::getInstance()->setMqttDetectTimeout(timeoutMs);
    m_device.setAnswersDetection(false);
    LoginSession *login = LoginSession::getInstance();
    RoomSignals heard;

    login->findMqttArm(m_broker.host());
    QTRY_COMPARE_WITH_TIMEOUT(heard.unanswered.count(), 1, Patience);
    QCOMPARE(heard.unanswered.at(0), (QVariantList{m_broker.host()}));
    QCOMPARE(m_device.count(LumoMqtt::Topics::detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask), 1);

    // A further request is a detection of its own, with its own end.
    login->findMqttArm(m_broker.host());
    QTRY_COMPARE_WITH_TIMEOUT(heard.unanswered.count(), 2, Patience);
    QTest::qWait(2 * timeoutMs);
    QCOMPARE(heard.unanswered.count(), 2);
    QCOMPARE(heard.found.count(), 0);
    QVERIFY(MqttSession::getInstance()->isConnected());
}

void TestFaultReconnect::deviceGoneWhileBrokerStays()
{
    startLesson(m_broker, m_device);
    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;

    // The device answers the first questions of the class, then goes.
    const auto asked = [this] {
        return m_device.count(LumoMqtt::Topics::detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ask);
    };
    QTRY_VERIFY_WITH_TIMEOUT(asked() >= 2, Patience);
    QCOMPARE(heard.left.count(), 0);
    m_device.setAnswersDetection(false);

    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QCOMPARE(heard.left.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("-1")}));
    QCOMPARE(heard.found.count(), 1);
    QCOMPARE(heard.found.at(0), (QVariantList{-1, QString(), QString()}));
    QCOMPARE(heard.breaks.count(), 0);
    QVERIFY(mqtt->isConnected());
    QVERIFY(!mqtt->isReconnecting());

    // The class is over: no more questions, and its topics are heard.left.
    const int askedWhenLost = asked();
    QVERIFY(m_device.peer().publish(signalTopic(), roomChat(QStringLiteral("too late"))));
    QTest::qWait(2 * DetectTimeoutMs);
    QCOMPARE(asked(), askedWhenLost);
    QCOMPARE(heard.chats.count(), 0);
    QCOMPARE(heard.left.count(), 1);
    QCOMPARE(heard.recovered.count(), 0);
}

void TestFaultReconnect::classGoneAfterOutage()
{
    startLesson(m_broker, m_device);
    RoomSignals heard;

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    // Meanwhile the device's class ended; it is ready in another room.
    m_device.setDetectAnswer(1, QStringLiteral("arm-1"), QStringLiteral("next-room"));
    bringBack(m_broker, m_device);
    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("the class is gone")}));
    QCOMPARE(heard.found.count(), 2);
    QCOMPARE(heard.left.count(), 1);

    // The class's topics are not subscribed again: a chat on them is not
    // delivered, while a detection answer sent after it is.
    QVERIFY(m_device.peer().publish(signalTopic(), roomChat(QStringLiteral("nobody listens")), 1));
    QVERIFY(m_device.sendDetectAck(LumoMqtt::Source::Arm));
    QTRY_COMPARE_WITH_TIMEOUT(heard.found.count(), 3, Patience);
    QCOMPARE(heard.chats.count(), 0);
    QCOMPARE(heard.recovered.count(), 1);
}

void TestFaultReconnect::deviceLaterThanOneRound_data()
{
    QTest::addColumn<int>("rounds"); // 0: the default
    QTest::addColumn<bool>("recovers");
    QTest::newRow("default") << 0 << true;
    QTest::newRow("one round") << 1 << false;
    QTest::newRow("three rounds") << 3 << true;
}

// The console is back on the broker; the device comes back half a detection
// timeout after the first window closed, as one that found its way to
// another node of a cluster later.
void TestFaultReconnect::deviceLaterThanOneRound()
{
    QFETCH(int, rounds);
    QFETCH(bool, recovers);
    QCOMPARE(m_defaultRecoveryRounds, 3);
    if (rounds > 0)
        SdkSession::getInstance()->setMqttRecoveryRounds(rounds);
    startLesson(m_broker, m_device);
    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!m_device.peer().isConnected(), Patience);
    QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!mqtt->isReconnecting(), Patience);
    QTest::qWait(DetectTimeoutMs * 3 / 2);
    QCOMPARE(heard.unanswered.count(), recovers ? 0 : 1);
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));

    if (recovers) {
        QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
        QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));
        LessonTraffic(SelfId, CurrentRoom, m_device.peer(), m_rpcs).run(QStringLiteral("late-device"));
        QCOMPARE(heard.unanswered.count(), 0);
    } else {
        QCOMPARE(heard.recovered.count(), 1);
        QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("the device did not answer")}));
    }
    QCOMPARE(heard.left.count(), 1);
}

// What else answers the class's questions on the broker: the device of a
// second classroom, or an answer naming the class's device and another room
// (a forged one, or one that a stale copy of the device left behind).
void TestFaultReconnect::otherAnswers_data()
{
    QTest::addColumn<QString>("armId");
    QTest::addColumn<QString>("armRoomId");
    QTest::newRow("another classroom's device") << QStringLiteral("arm-2") << QStringLiteral("room-2");
    QTest::newRow("the class's device id, another room") << QStringLiteral("arm-1") << QStringLiteral("elsewhere");
}

void TestFaultReconnect::otherAnswersKeepLossDetection_data()
{
    otherAnswers_data();
}

void TestFaultReconnect::otherAnswersKeepLossDetection()
{
    QFETCH(QString, armId);
    QFETCH(QString, armRoomId);
    startLesson(m_broker, m_device);
    DeviceScript other;
    other.setAnswersStart(false);
    other.setDetectAnswer(1, armId, armRoomId);
    QVERIFY(other.start(m_broker.host(), m_broker.port()));
    RoomSignals heard;

    QTRY_VERIFY_WITH_TIMEOUT(other.count(LumoMqtt::Topics::detection(), LumoMqtt::Type::Detect,
                                         LumoMqtt::Action::Ask) >= 2, Patience);
    QCOMPARE(heard.left.count(), 0);
    m_device.setAnswersDetection(false);

    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QCOMPARE(heard.left.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("-1")}));
    QCOMPARE(heard.breaks.count(), 0);
}

void TestFaultReconnect::otherAnswersKeepRecovery_data()
{
    otherAnswers_data();
}

// The other answer comes first after the outage, the class's device a
// moment later, within the detection window.
void TestFaultReconnect::otherAnswersKeepRecovery()
{
    QFETCH(QString, armId);
    QFETCH(QString, armRoomId);
    SdkSession::getInstance()->setMqttDetectTimeout(3000);
    startLesson(m_broker, m_device);
    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!m_device.peer().isConnected(), Patience);
    QVERIFY2(m_broker.restart(), qPrintable(m_broker.errorString()));
    DeviceScript other;
    other.setAnswersStart(false);
    other.setDetectAnswer(1, armId, armRoomId);
    QVERIFY(other.start(m_broker.host(), m_broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(!mqtt->isReconnecting(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(
        other.count(LumoMqtt::Topics::detection(), LumoMqtt::Type::Detect, LumoMqtt::Action::Ack) >= 1, Patience);
    QTest::qWait(300);
    QCOMPARE(heard.recovered.count(), 0);
    QVERIFY(m_device.start(m_broker.host(), m_broker.port()));

    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));
    // The class's device was found; the other device's answers to the
    // recovery's further rounds may come before or after it.
    QVERIFY(heard.found.contains(QVariantList{3, QStringLiteral("arm-1"), DeviceRoom}));
    QCOMPARE(heard.unanswered.count(), 0);
}

void TestFaultReconnect::requestedStopEndsReconnection_data()
{
    QTest::addColumn<QString>("elsewhere"); // empty: disconnectMqtt
    QTest::newRow("disconnectMqtt") << QString();
    QTest::newRow("findMqttArm to another address") << QStringLiteral("127.0.0.2");
}

void TestFaultReconnect::requestedStopEndsReconnection()
{
    QFETCH(QString, elsewhere);
    startLesson(m_broker, m_device);
    LoginSession *login = LoginSession::getInstance();
    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QVERIFY(mqtt->isReconnecting());
    if (elsewhere.isEmpty())
        mqtt->disconnectMqtt();
    else
        login->findMqttArm(elsewhere);
    QSignalSpy states(mqtt, &MqttSession::stateChanged);

    bringBack(m_broker, m_device);
    // Longer than the longest wait between two attempts.
    QTest::qWait(1500);
    QCOMPARE(heard.recovered.count(), 0);
    if (elsewhere.isEmpty()) {
        QVERIFY(!mqtt->isReconnecting());
        QVERIFY(!mqtt->isConnected());
        QCOMPARE(states.count(), 0);
    } else {
        // Only the new address is tried; nothing listens there.
        QCOMPARE(SdkSession::getInstance()->mqttIp(), elsewhere);
        QCOMPARE(countOf(states, 2), 0);
    }
}

void TestFaultReconnect::persistentSessionKeepsMessages_data()
{
    QTest::addColumn<bool>("brokerRestarts"); // else the console's connection drops
    QTest::newRow("console away, broker stays") << false;
    QTest::newRow("broker restarted with persistence") << true;
}

void TestFaultReconnect::persistentSessionKeepsMessages()
{
    QFETCH(bool, brokerRestarts);
    // mosquitto may run as its own user: the store must be open to it.
    QTemporaryDir store;
    QVERIFY(store.isValid());
    QFile::setPermissions(store.path(), QFileDevice::Permissions(0x7777));
    MosquittoBroker broker({QStringLiteral("persistence true"),
                            QStringLiteral("persistence_location %1/").arg(store.path())});
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    DeviceScript device;
    QVERIFY(device.start(broker.host(), broker.port()));
    device.setDetectAnswer(3, QStringLiteral("arm-1"), DeviceRoom);

    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttPort(broker.port());
    sdk->setMqttPersistentSession(true);
    sdk->setMqttClientId(QStringLiteral("reconnect-console"));
    // Away long enough for the device to send while the console is gone.
    sdk->setMqttReconnectDelays(1500, 3000);
    startLesson(broker, device);
    if (QTest::currentTestFailed())
        return;

    MqttSession *mqtt = MqttSession::getInstance();
    RoomSignals heard;

    if (brokerRestarts) {
        broker.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
        bringBack(broker, device);
    } else {
        mqtt->abandonConnection();
        QCOMPARE(heard.left.count(), 1);
    }
    QVERIFY(mqtt->isReconnecting());
    QVERIFY(device.peer().publish(signalTopic(), roomChat(QStringLiteral("while you were away")), 1));

    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(heard.chats.count(), 1, Patience);
    QCOMPARE(heard.chats.at(0).at(1).value<Sdk::Msg>().content(), QStringLiteral("while you were away"));
    LessonTraffic(SelfId, CurrentRoom, device.peer(), m_rpcs).run(QStringLiteral("kept-%1").arg(brokerRestarts));
    QCOMPARE(heard.chats.count(), 2); // the kept one and the one of the traffic

    mqtt->disconnectMqtt();
    device.peer().disconnectFromBroker();
    sdk->setMqttPersistentSession(false);
    sdk->setMqttClientId(QString());
}

void TestFaultReconnect::outboxKeepsSendsThroughOutage_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("classGone");  // the device runs another room when it is back
    // "cut-off" is sent into the frozen broker's connection before it dies
    QTest::addColumn<bool>("cutOff");
    QTest::addColumn<QStringList>("arrive"); // at the device, in order, of "kept-1" to "kept-3", then "after"
    QTest::newRow("no outbox: lost") << 0 << false << false << QStringList{"after"};
    QTest::newRow("kept, sent in order after the recovery")
        << 5 << false << false << QStringList{"kept-1", "kept-2", "kept-3", "after"};
    QTest::newRow("beyond the bound refused") << 2 << false << false << QStringList{"kept-1", "kept-2", "after"};
    QTest::newRow("class gone: discarded") << 5 << true << false << QStringList{"after"};
    QTest::newRow("no outbox: the unacknowledged send lost") << 0 << false << true << QStringList{"after"};
    QTest::newRow("unacknowledged send kept, sent first")
        << 5 << false << true << QStringList{"cut-off", "kept-1", "kept-2", "kept-3", "after"};
}

// Console to device chats sent during a broker outage.
void TestFaultReconnect::outboxKeepsSendsThroughOutage()
{
    QFETCH(int, bound);
    QFETCH(bool, classGone);
    QFETCH(bool, cutOff);
    QFETCH(QStringList, arrive);
    SdkSession::getInstance()->setMqttOutbox(bound);
    startLesson(m_broker, m_device);
    MsgSession *msg = MsgSession::getInstance();
    RoomSignals heard;
    const auto send = [msg](const QString &text) {
        Sdk::Msg chat(SelfId, QString(), 1, text);
        return msg->sendGroupChatMsg(CurrentRoom, chat, false, 0);
    };

    if (cutOff) {
        m_broker.pause();
        QCOMPARE(send(QStringLiteral("cut-off")), 0);
        QTest::qWait(100);
    }
    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(heard.left.count(), 1, Patience);
    QList<int> results;
    for (const QString &text : {QStringLiteral("kept-1"), QStringLiteral("kept-2"), QStringLiteral("kept-3")})
        results << send(text);
    const QList<int> expected{0, 0, bound == 2 ? MqttSession::OUTGOING_FULL : 0};
    QCOMPARE(results, expected);

    if (classGone)
        m_device.setDetectAnswer(1, QStringLiteral("arm-1"), QStringLiteral("next-room"));
    bringBack(m_broker, m_device);
    QVERIFY(m_device.peer().subscribe(signalTopic()));
    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0).at(1).toBool(), !classGone);
    QCOMPARE(send(QStringLiteral("after")), 0);

    QStringList arrived;
    const auto collect = [this, &arrived] {
        arrived.clear();
        for (const MqttPeer::Message &message : m_device.peer().messages()) {
            if (message.topic != signalTopic())
                continue;
            const MqttProtocol envelope = MqttProtocol::fromJson(message.payload);
            if (envelope.source() != LumoMqtt::Source::Pc || envelope.type() != LumoMqtt::Type::Chat)
                continue;
            const QByteArray data = envelope.data();
            for (const char *text : {"cut-off", "kept-1", "kept-2", "kept-3", "after"}) {
                if (data.contains(text))
                    arrived << QString::fromLatin1(text);
            }
        }
        return arrived.contains(QStringLiteral("after"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(collect(), Patience);
    QTest::qWait(200); // nothing more, nothing twice
    collect();
    QCOMPARE(arrived, arrive);
}

// The broker goes and comes back: the room is interrupted, not ended.
void TestFaultReconnect::interruptionReportedApart()
{
    SdkSession::getInstance()->setMqttReportInterruptions(true);
    startLesson(m_broker, m_device);
    RoomSignals heard;
    QSignalSpy interrupted(LoginSession::getInstance(), &LoginSession::armRoomInterrupted);
    QSignalSpy lost(LoginSession::getInstance(), &LoginSession::armLost);

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(interrupted.count(), 1, Patience);
    QCOMPARE(interrupted.at(0), (QVariantList{CurrentRoom}));
    QCOMPARE(heard.found.count(), 1);
    QCOMPARE(heard.found.at(0), (QVariantList{-1, QString(), QString()}));
    QCOMPARE(heard.breaks.count(), 1);

    bringBack(m_broker, m_device);
    QTRY_COMPARE_WITH_TIMEOUT(heard.recovered.count(), 1, Patience);
    QCOMPARE(heard.recovered.at(0), (QVariantList{CurrentRoom, true, QString()}));
    LessonTraffic(SelfId, CurrentRoom, m_device.peer(), m_rpcs).run(QStringLiteral("interrupted"));
    QCOMPARE(heard.left.count(), 0);
    QCOMPARE(interrupted.count(), 1);
    QCOMPARE(lost.count(), 0);
}

// The device falls silent while the broker stays: a lost device, not a
// lost broker connection.
void TestFaultReconnect::lostDeviceReportedApart()
{
    SdkSession::getInstance()->setMqttReportInterruptions(true);
    startLesson(m_broker, m_device);
    RoomSignals heard;
    QSignalSpy interrupted(LoginSession::getInstance(), &LoginSession::armRoomInterrupted);
    QSignalSpy lost(LoginSession::getInstance(), &LoginSession::armLost);

    m_device.setAnswersDetection(false);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, Patience);
    QCOMPARE(lost.at(0), (QVariantList{QStringLiteral("arm-1"), CurrentRoom}));
    QCOMPARE(heard.left.count(), 1);
    QCOMPARE(heard.left.at(0), (QVariantList{CurrentRoom, false, QStringLiteral("the device stopped answering")}));
    QCOMPARE(heard.found.count(), 0);
    QCOMPARE(heard.breaks.count(), 0);
    QCOMPARE(interrupted.count(), 0);
    QVERIFY(MqttSession::getInstance()->isConnected());
}

QTEST_GUILESS_MAIN(TestFaultReconnect)
#include "tst_fault_reconnect.moc"
